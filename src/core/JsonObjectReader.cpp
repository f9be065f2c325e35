/*
 * Reads typed fields out of one JSON object and supplies the message texts that the event decoder
 * also uses. Every read starts with lookup, which treats a null value the same as a missing key.
 * Required reads then go through require, and optional reads go through checked, which throws only
 * when a present value has another type. Number and date conversions run inside converted, which
 * rethrows a JsonError with the key at the front. A child reader copies its parent's owner
 * pointer, so a document parsed from a temporary lives as long as any reader into it.
 */
#include "JsonObjectReader.h"

#include "JsonDates.h"
#include "JsonInternal.h"

using namespace JsonInternal;

namespace {

QString quoted(QStringView key)
{
    return u'"' + key.toString() + u'"';
}

const char* typeName(JsonValue::Type type)
{
    switch (type) {
    case JsonValue::Type::Null:
        return "null";
    case JsonValue::Type::Bool:
        return "a boolean";
    case JsonValue::Type::Number:
        return "a number";
    case JsonValue::Type::String:
        return "a string";
    case JsonValue::Type::Array:
        return "an array";
    case JsonValue::Type::Object:
        return "an object";
    }
    // Reached only for a Type value outside the cases above, since the switch returns for every
    // named type.
    return "a value";
}

} // namespace

QString JsonInternal::missingKeyMessage(QStringView key)
{
    // For the key id the message reads: The key "id" is missing.
    return QStringLiteral("The key %1 is missing.").arg(quoted(key));
}

QString JsonInternal::wrongTypeMessage(QStringView key, JsonValue::Type found, JsonValue::Type expected)
{
    return QStringLiteral("The key %1 holds %2 where %3 is expected.")
        .arg(quoted(key), QString::fromLatin1(typeName(found)), QString::fromLatin1(typeName(expected)));
}

QString JsonInternal::convertedMessage(QStringView key, const std::exception& error)
{
    return QStringLiteral("The key %1: %2").arg(quoted(key), QString::fromUtf8(error.what()));
}

QString JsonInternal::notAnObjectMessage()
{
    return QStringLiteral("Expected a JSON object.");
}

JsonObjectReader::JsonObjectReader(const JsonValue& value)
    : value_(value)
{
    // Checking here lets every later read call find on value_ without testing the type again.
    if (!value_.isObject())
        throw JsonError(notAnObjectMessage());
}

JsonObjectReader::JsonObjectReader(JsonValue&& value)
    : owned_(std::make_shared<const JsonValue>(std::move(value)))
    , value_(*owned_)
{
    if (!value_.isObject())
        throw JsonError(notAnObjectMessage());
}

const JsonValue* JsonObjectReader::lookup(QStringView key) const
{
    const JsonValue* found = value_.find(key);
    // A key that is present with null counts as missing, so required reads report it as missing
    // and optional reads give nullopt.
    return found && !found->isNull() ? found : nullptr;
}

namespace {

[[noreturn]] void wrongType(QStringView key, JsonValue::Type expected, const JsonValue& found)
{
    throw JsonError(wrongTypeMessage(key, found.type(), expected));
}

const JsonValue* checked(QStringView key, const JsonValue* found, JsonValue::Type type)
{
    // A null pointer passes through as absence; only a present value of another type throws.
    if (found && found->type() != type)
        wrongType(key, type, *found);
    return found;
}

// Only JsonError is caught and rewrapped, so other exceptions from a conversion pass through
// unchanged.
template <typename Convert>
auto converted(QStringView key, Convert convert)
{
    try {
        return convert();
    } catch (const JsonError& error) {
        // A failure with message M on key n becomes: The key "n": M.
        throw JsonError(convertedMessage(key, error));
    }
}

} // namespace

const JsonValue& JsonObjectReader::require(QStringView key, JsonValue::Type type) const
{
    const JsonValue* found = lookup(key);
    if (!found)
        throw JsonError(missingKeyMessage(key));
    // found is non-null here, so checked either throws or returns it unchanged.
    return *checked(key, found, type);
}

bool JsonObjectReader::has(QStringView key) const
{
    return lookup(key) != nullptr;
}

QString JsonObjectReader::string(QStringView key) const
{
    return require(key, JsonValue::Type::String).stringValue();
}

std::optional<QString> JsonObjectReader::optionalString(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::String))
        return v->stringValue();
    return std::nullopt;
}

bool JsonObjectReader::boolean(QStringView key) const
{
    return require(key, JsonValue::Type::Bool).boolValue();
}

std::optional<bool> JsonObjectReader::optionalBoolean(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Bool))
        return v->boolValue();
    return std::nullopt;
}

std::int64_t JsonObjectReader::integer(QStringView key) const
{
    // The type is checked before any conversion, so a string that holds digits gives a wrong-type
    // error, not a conversion error.
    const JsonValue& v = require(key, JsonValue::Type::Number);
    return converted(key, [&] { return v.toInteger(); });
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Number))
        return converted(key, [&] { return v->toInteger(); });
    return std::nullopt;
}

Decimal JsonObjectReader::decimal(QStringView key) const
{
    const JsonValue& v = require(key, JsonValue::Type::Number);
    return converted(key, [&] { return v.toDecimal(); });
}

std::optional<Decimal> JsonObjectReader::optionalDecimal(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Number))
        return converted(key, [&] { return v->toDecimal(); });
    return std::nullopt;
}

double JsonObjectReader::number(QStringView key) const
{
    const JsonValue& v = require(key, JsonValue::Type::Number);
    return converted(key, [&] { return v.toDouble(); });
}

std::optional<double> JsonObjectReader::optionalNumber(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Number))
        return converted(key, [&] { return v->toDouble(); });
    return std::nullopt;
}

QDateTime JsonObjectReader::date(QStringView key) const
{
    const JsonValue& v = require(key, JsonValue::Type::Number);
    return converted(key, [&] { return dateFromJson(v); });
}

std::optional<QDateTime> JsonObjectReader::optionalDate(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Number))
        return converted(key, [&] { return dateFromJson(*v); });
    return std::nullopt;
}

const JsonValue& JsonObjectReader::array(QStringView key) const
{
    return require(key, JsonValue::Type::Array);
}

const JsonValue* JsonObjectReader::optionalArray(QStringView key) const
{
    return checked(key, lookup(key), JsonValue::Type::Array);
}

JsonObjectReader JsonObjectReader::object(QStringView key) const
{
    JsonObjectReader child(require(key, JsonValue::Type::Object));
    // The child's constructor takes a const reference and owns nothing, so copying owned_ is what
    // keeps the document alive after the parent is gone.
    child.owned_ = owned_; // the child lives inside a document this reader may own
    return child;
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Object)) {
        JsonObjectReader child(*v);
        // Shares ownership as object() does, so an optional child is as safe to keep as a required
        // one.
        child.owned_ = owned_;
        return child;
    }
    return std::nullopt;
}

const JsonValue& JsonObjectReader::value(QStringView key) const
{
    // There is no type check here; this uses the same missing-key message as require, so a null
    // key and an absent key read alike.
    const JsonValue* found = lookup(key);
    if (!found)
        throw JsonError(missingKeyMessage(key));
    return *found;
}
