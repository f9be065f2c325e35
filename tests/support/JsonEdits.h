#pragma once

#include "core/Json.h"

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// Variations of a reply body: the same record with members changed or missing,
// and what decoding one throws.
namespace testsupport {

// A copy of `object` with members replaced (or added).
inline JsonValue with(JsonValue object, std::initializer_list<std::pair<const char*, JsonValue>> members)
{
    for (const auto& [key, value] : members)
        object.insert(QString::fromLatin1(key), value);
    return object;
}

// A copy of `object` without the members named `keys`.
inline JsonValue without(JsonValue object, std::initializer_list<const char*> keys)
{
    auto& members = object.objectMembers();
    for (const char* key : keys)
        std::erase_if(members, [&](const JsonValue::Member& m) { return m.first == QLatin1String(key); });
    return object;
}

// What `decode()` threw as JsonError, or nothing when it decoded.
template <typename Decode>
std::optional<QString> jsonFailure(Decode decode)
{
    try {
        decode();
        return std::nullopt;
    } catch (const JsonError& error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace testsupport
