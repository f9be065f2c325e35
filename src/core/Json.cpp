#include "Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Deeper documents are refused rather than risking the stack when they are freed or written.
constexpr int maxDepth = 512;

// Seconds between 1970-01-01 and 2001-01-01, in milliseconds.
constexpr std::int64_t referenceEpochMs = 978'307'200'000LL;

bool isJsonNumber(const char* p, const char* end)
{
    auto digit = [&](const char* at) { return at < end && *at >= '0' && *at <= '9'; };
    if (p < end && *p == '-')
        ++p;
    if (!digit(p))
        return false;
    if (*p == '0') {
        ++p;
    } else {
        while (digit(p))
            ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        if (!digit(p))
            return false;
        while (digit(p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digit(p))
            return false;
        while (digit(p))
            ++p;
    }
    return p == end;
}

// Builds the tree from RapidJSON's SAX events.
class Builder {
public:
    bool Null() { return add(JsonValue()); }
    bool Bool(bool b) { return add(JsonValue(b)); }
    // Numbers arrive as their literal text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        return add(JsonValue::numberLiteral(QByteArray(str, qsizetype(length))));
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        return add(JsonValue(QString::fromUtf8(str, qsizetype(length))));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        keys_.push_back(QString::fromUtf8(str, qsizetype(length)));
        return true;
    }
    bool StartObject() { return open(JsonValue::object()); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(JsonValue::array()); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    bool tooDeep() const { return tooDeep_; }
    JsonValue take() { return std::move(root_); }

private:
    bool add(JsonValue value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        JsonValue& parent = stack_.back();
        if (parent.isArray()) {
            parent.arrayItems().push_back(std::move(value));
        } else {
            // Members are kept as they come; `find` reads the last of duplicate keys.
            parent.objectMembers().emplace_back(std::move(keys_.back()), std::move(value));
            keys_.pop_back();
        }
        return true;
    }
    bool open(JsonValue container)
    {
        if (int(stack_.size()) >= maxDepth) {
            tooDeep_ = true;
            return false;
        }
        stack_.push_back(std::move(container));
        return true;
    }
    bool close()
    {
        JsonValue done = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(done));
    }

    std::vector<JsonValue> stack_;
    std::vector<QString> keys_;
    JsonValue root_;
    bool tooDeep_ = false;
};

void writeString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    const char* run = begin; // start of bytes copied unchanged
    for (const char* p = begin; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, qsizetype(p - run));
        run = p + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            const char escaped[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] };
            out.append(escaped, 6);
        }
        }
    }
    out.append(run, qsizetype(end - run));
    out.append('"');
}

void write(QByteArray& out, const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        out.append("null");
        break;
    case JsonValue::Type::Bool:
        out.append(value.boolValue() ? "true" : "false");
        break;
    case JsonValue::Type::Number:
        out.append(value.numberText());
        break;
    case JsonValue::Type::String:
        writeString(out, value.stringValue());
        break;
    case JsonValue::Type::Array: {
        out.append('[');
        bool first = true;
        for (const JsonValue& item : value.arrayItems()) {
            if (!first)
                out.append(',');
            first = false;
            write(out, item);
        }
        out.append(']');
        break;
    }
    case JsonValue::Type::Object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, item] : value.objectMembers()) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, key);
            out.append(':');
            write(out, item);
        }
        out.append('}');
        break;
    }
    }
}

QString quoted(QStringView key)
{
    return u'"' + key.toString() + u'"';
}

} // namespace

// ---- JsonValue ----

JsonValue::JsonValue(bool value) : type_(Type::Bool), bool_(value) {}

JsonValue::JsonValue(std::int64_t value) : type_(Type::Number), text_(QByteArray::number(qlonglong(value))) {}

JsonValue::JsonValue(double value) : type_(Type::Number)
{
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_ = QByteArray(buffer, qsizetype(result.ptr - buffer));
}

JsonValue::JsonValue(const Decimal& value) : type_(Type::Number), text_(value.toString().toLatin1()) {}

JsonValue::JsonValue(const QString& value) : type_(Type::String), string_(value) {}

JsonValue::JsonValue(Array value) : type_(Type::Array), array_(std::make_shared<Array>(std::move(value))) {}

JsonValue::JsonValue(Object value) : type_(Type::Object), object_(std::make_shared<Object>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other)
    : type_(other.type_)
    , bool_(other.bool_)
    , text_(other.text_)
    , string_(other.string_)
    , array_(other.array_ ? std::make_shared<Array>(*other.array_) : nullptr)
    , object_(other.object_ ? std::make_shared<Object>(*other.object_) : nullptr)
{
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue JsonValue::numberLiteral(const QByteArray& text)
{
    if (!isJsonNumber(text.constData(), text.constData() + text.size()))
        throw JsonError(QStringLiteral("“%1” is not a JSON number.").arg(QString::fromUtf8(text)));
    JsonValue value;
    value.type_ = Type::Number;
    value.text_ = text;
    return value;
}

JsonValue JsonValue::parse(const QByteArray& bytes)
{
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag
        | rapidjson::kParseIterativeFlag;
    rapidjson::MemoryStream stream(bytes.constData(), std::size_t(bytes.size()));
    rapidjson::Reader reader;
    Builder builder;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (builder.tooDeep())
        throw JsonError(QStringLiteral("The JSON document is nested too deeply."));
    if (result.IsError()) {
        throw JsonError(QStringLiteral("The JSON document is not valid: %1 (at byte %2).")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                            .arg(result.Offset()));
    }
    // A NUL byte ends RapidJSON's input early; whatever follows it is trailing garbage.
    if (stream.Tell() != std::size_t(bytes.size()))
        throw JsonError(QStringLiteral("The JSON document has unexpected bytes at byte %1.").arg(stream.Tell()));
    return builder.take();
}

QByteArray JsonValue::toJson() const
{
    QByteArray out;
    out.reserve(4096);
    write(out, *this);
    return out;
}

const JsonValue::Array& JsonValue::arrayItems() const
{
    static const Array empty;
    return array_ ? *array_ : empty;
}

JsonValue::Array& JsonValue::arrayItems()
{
    if (!array_)
        throw JsonError(QStringLiteral("The JSON value is not an array."));
    return *array_;
}

const JsonValue::Object& JsonValue::objectMembers() const
{
    static const Object empty;
    return object_ ? *object_ : empty;
}

JsonValue::Object& JsonValue::objectMembers()
{
    if (!object_)
        throw JsonError(QStringLiteral("The JSON value is not an object."));
    return *object_;
}

Decimal JsonValue::toDecimal() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    if (auto d = Decimal::fromString(QString::fromLatin1(text_)))
        return *d;
    throw JsonError(QStringLiteral("The number %1 cannot be held exactly as a decimal.").arg(QString::fromLatin1(text_)));
}

std::int64_t JsonValue::toInteger() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    // Plain integers, the usual case, without the detour through Decimal.
    std::int64_t value = 0;
    const char* begin = text_.constData();
    const char* end = begin + text_.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc() && result.ptr == end)
        return value;
    const auto d = Decimal::fromString(QString::fromLatin1(text_));
    if (d && !d->isInteger())
        throw JsonError(QStringLiteral("The number %1 is not an integer.").arg(QString::fromLatin1(text_)));
    if (d) {
        if (auto i = d->toInt64())
            return *i;
    }
    throw JsonError(QStringLiteral("The number %1 is not an integer in range.").arg(QString::fromLatin1(text_)));
}

double JsonValue::toDouble() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    double value = 0;
    const char* begin = text_.constData();
    const char* end = begin + text_.size();
    const auto result = std::from_chars(begin, end, value);
    if (result.ptr != end || result.ec == std::errc::invalid_argument)
        throw JsonError(QStringLiteral("The number %1 is not valid.").arg(QString::fromLatin1(text_)));
    if (result.ec == std::errc::result_out_of_range) {
        // Magnitudes below the smallest double read as zero; too large ones do not fit.
        if (!text_.contains("e-") && !text_.contains("E-") && !text_.startsWith("0.") && !text_.startsWith("-0."))
            throw JsonError(QStringLiteral("The number %1 is out of range.").arg(QString::fromLatin1(text_)));
        return text_.startsWith('-') ? -0.0 : 0.0;
    }
    return value;
}

const JsonValue* JsonValue::find(QStringView key) const
{
    if (!object_)
        return nullptr;
    // Last one wins for duplicate keys, as with most decoders.
    for (auto it = object_->rbegin(); it != object_->rend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

JsonValue& JsonValue::insert(const QString& key, JsonValue value)
{
    Object& members = objectMembers();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) {
            it->second = std::move(value);
            return it->second;
        }
    }
    members.emplace_back(key, std::move(value));
    return members.back().second;
}

void JsonValue::append(JsonValue value)
{
    arrayItems().push_back(std::move(value));
}

// ---- dates ----

JsonValue jsonDate(const QDateTime& date)
{
    if (!date.isValid())
        throw JsonError(QStringLiteral("An invalid date cannot be written as JSON."));
    const std::int64_t ms = date.toMSecsSinceEpoch() - referenceEpochMs;
    return JsonValue(Decimal::fromMinorUnits(ms, 3));
}

QDateTime dateFromJson(const JsonValue& value)
{
    if (!value.isNumber())
        throw JsonError(QStringLiteral("Expected a date as a number of seconds."));
    std::optional<std::int64_t> ms;
    if (auto seconds = Decimal::fromString(QString::fromLatin1(value.numberText()))) {
        try {
            ms = (*seconds * Decimal(1000)).rounded(0, Decimal::Rounding::HalfEven).toInt64();
        } catch (const std::overflow_error&) {
        }
    } else {
        // More digits than a decimal holds: far below a millisecond, so a double is plenty.
        const double scaled = std::nearbyint(value.toDouble() * 1000.0);
        if (std::abs(scaled) < 9.0e15)
            ms = std::int64_t(scaled);
    }
    std::int64_t unixMs = 0;
    if (!ms || __builtin_add_overflow(*ms, referenceEpochMs, &unixMs))
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(value.numberText())));
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
    if (!date.isValid())
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(value.numberText())));
    return date;
}

// ---- JsonObjectReader ----

JsonObjectReader::JsonObjectReader(const JsonValue& value) : value_(value)
{
    if (!value_.isObject())
        throw JsonError(QStringLiteral("Expected a JSON object."));
}

JsonObjectReader::JsonObjectReader(JsonValue&& value)
    : owned_(std::make_shared<const JsonValue>(std::move(value)))
    , value_(*owned_)
{
    if (!value_.isObject())
        throw JsonError(QStringLiteral("Expected a JSON object."));
}

const JsonValue* JsonObjectReader::lookup(QStringView key) const
{
    const JsonValue* found = value_.find(key);
    return found && !found->isNull() ? found : nullptr;
}

namespace {

const char* typeName(JsonValue::Type type)
{
    switch (type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return "a boolean";
    case JsonValue::Type::Number: return "a number";
    case JsonValue::Type::String: return "a string";
    case JsonValue::Type::Array: return "an array";
    case JsonValue::Type::Object: return "an object";
    }
    return "a value";
}

[[noreturn]] void wrongType(QStringView key, JsonValue::Type expected, const JsonValue& found)
{
    throw JsonError(QStringLiteral("The key %1 holds %2 where %3 is expected.")
                        .arg(quoted(key), QString::fromLatin1(typeName(found.type())),
                             QString::fromLatin1(typeName(expected))));
}

const JsonValue* checked(QStringView key, const JsonValue* found, JsonValue::Type type)
{
    if (found && found->type() != type)
        wrongType(key, type, *found);
    return found;
}

template <typename Convert>
auto converted(QStringView key, Convert convert)
{
    try {
        return convert();
    } catch (const JsonError& error) {
        throw JsonError(QStringLiteral("The key %1: %2").arg(quoted(key), QString::fromUtf8(error.what())));
    }
}

} // namespace

const JsonValue& JsonObjectReader::require(QStringView key, JsonValue::Type type) const
{
    const JsonValue* found = lookup(key);
    if (!found)
        throw JsonError(QStringLiteral("The key %1 is missing.").arg(quoted(key)));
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
    child.owned_ = owned_; // the child lives inside a document this reader may own
    return child;
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(QStringView key) const
{
    if (const JsonValue* v = checked(key, lookup(key), JsonValue::Type::Object)) {
        JsonObjectReader child(*v);
        child.owned_ = owned_;
        return child;
    }
    return std::nullopt;
}

const JsonValue& JsonObjectReader::value(QStringView key) const
{
    const JsonValue* found = lookup(key);
    if (!found)
        throw JsonError(QStringLiteral("The key %1 is missing.").arg(quoted(key)));
    return *found;
}

// ---- JsonObjectWriter ----

JsonObjectWriter& JsonObjectWriter::set(const QString& key, JsonValue value)
{
    object_.insert(key, std::move(value));
    return *this;
}

JsonObjectWriter& JsonObjectWriter::setDate(const QString& key, const QDateTime& date)
{
    return set(key, jsonDate(date));
}
