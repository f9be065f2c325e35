#pragma once

#include "JsonValue.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

// Builds one JSON object in the order fields are set; optional fields that are
// absent are left out (never written as null).
class JsonObjectWriter {
public:
    JsonObjectWriter& set(const QString& key, JsonValue value);
    JsonObjectWriter& setDate(const QString& key, const QDateTime& date);
    template <typename T>
    JsonObjectWriter& setOptional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            set(key, JsonValue(*value));
        return *this;
    }
    JsonObjectWriter& setOptionalDate(const QString& key, const std::optional<QDateTime>& date)
    {
        if (date)
            setDate(key, *date);
        return *this;
    }
    JsonValue take()
    {
        object_.objectMembers().shrink_to_fit(); // large documents hold many of these
        return std::move(object_);
    }

private:
    JsonValue object_ = JsonValue::object();
};
