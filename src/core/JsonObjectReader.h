#pragma once

#include "JsonValue.h"

#include <QDateTime>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Reads one JSON object field by field. A required key that is missing or null,
// or any key of the wrong type, throws JsonError naming the key. Optional reads
// treat a missing key and null alike. Unknown keys are ignored.
class JsonObjectReader {
public:
    explicit JsonObjectReader(const JsonValue& value); // throws unless an object
    // Keeps a temporary document alive for as long as the reader and its copies.
    explicit JsonObjectReader(JsonValue&& value);
    const JsonValue& json() const { return value_; }

    bool has(QStringView key) const; // present and not null

    QString string(QStringView key) const;
    std::optional<QString> optionalString(QStringView key) const;
    bool boolean(QStringView key) const;
    std::optional<bool> optionalBoolean(QStringView key) const;
    std::int64_t integer(QStringView key) const;
    std::optional<std::int64_t> optionalInteger(QStringView key) const;
    Decimal decimal(QStringView key) const;
    std::optional<Decimal> optionalDecimal(QStringView key) const;
    double number(QStringView key) const; // floating-point fields (charts, rates)
    std::optional<double> optionalNumber(QStringView key) const;
    QDateTime date(QStringView key) const;
    std::optional<QDateTime> optionalDate(QStringView key) const;
    const JsonValue& array(QStringView key) const;
    const JsonValue* optionalArray(QStringView key) const;
    JsonObjectReader object(QStringView key) const;
    std::optional<JsonObjectReader> optionalObject(QStringView key) const;
    const JsonValue& value(QStringView key) const; // required, any type but null

    // Maps each element of a required array: `decode(const JsonValue&)`.
    template <typename Decode>
    auto list(QStringView key, Decode decode) const
    {
        std::vector<decltype(decode(std::declval<const JsonValue&>()))> out;
        const JsonValue::Array& items = array(key).arrayItems();
        out.reserve(items.size());
        for (const JsonValue& item : items)
            out.push_back(decode(item));
        return out;
    }

private:
    const JsonValue* lookup(QStringView key) const; // nullptr for missing or null
    const JsonValue& require(QStringView key, JsonValue::Type type) const;
    std::shared_ptr<const JsonValue> owned_; // only when built from a temporary
    const JsonValue& value_;
};
