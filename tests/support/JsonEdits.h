#pragma once

#include "core/Json.h"

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

// Variations of a reply body: the same record with members changed or missing.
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

} // namespace testsupport
