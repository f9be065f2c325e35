#pragma once

#include "core/Decimal.h"
#include "core/Json.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace ledgertest {

inline Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

inline QDateTime utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// A copy of the object `json` without `key`.
inline JsonValue without(JsonValue json, QStringView key)
{
    auto& members = json.objectMembers();
    members.erase(std::remove_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }),
                  members.end());
    return json;
}

// A copy of the object `json` with `key` set to `value`.
inline JsonValue with(JsonValue json, const QString& key, JsonValue value)
{
    json.insert(key, std::move(value));
    return json;
}

} // namespace ledgertest
