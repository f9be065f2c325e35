/*
 * Implements JsonValue. Its variant keeps numbers as their JSON text, and strings either as a
 * QString or as Text: a reference-counted slice of a shared byte block that is decoded only when
 * read. The number accessors read through numberView and convert on demand to int64, double or
 * Decimal, throwing JsonError on text that does not fit. An object is an ordered sequence of
 * key/value pairs that may hold duplicate keys. find and insert both search from the back, so the
 * last occurrence is the one read and replaced. Inserted keys are interned per thread by
 * sharedKey.
 */
#include "JsonValue.h"

#include "JsonInternal.h"

#include <QSet>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>

// The block must be non-null here. Each Text holds one reference, which the destructor releases.
JsonValue::Text::Text(Block* block, std::uint32_t offset, std::uint32_t size)
    : block_(block)
    , offset_(offset)
    , size_(size)
{
    block_->retain();
}

JsonValue::Text::Text(const Text& other)
    : block_(other.block_)
    , offset_(other.offset_)
    , size_(other.size_)
{
    if (block_)
        block_->retain();
}

JsonValue::Text& JsonValue::Text::operator=(const Text& other)
{
    // Retaining before releasing keeps a self-assignment, or two texts on one block, from dropping
    // the count to zero in between.
    if (other.block_)
        other.block_->retain();
    if (block_)
        block_->release();
    block_ = other.block_;
    offset_ = other.offset_;
    size_ = other.size_;
    return *this;
}

// A moved-from text holds no block and reads as empty.
JsonValue::Text::Text(Text&& other) noexcept
    : block_(other.block_)
    , offset_(other.offset_)
    , size_(other.size_)
{
    other.block_ = nullptr;
    other.offset_ = other.size_ = 0;
}

JsonValue::Text& JsonValue::Text::operator=(Text&& other) noexcept
{
    // Swapping hands the old block to `other`, whose destructor releases it.
    std::swap(block_, other.block_);
    std::swap(offset_, other.offset_);
    std::swap(size_, other.size_);
    return *this;
}

JsonValue::Text::~Text()
{
    if (block_)
        block_->release();
}

const char* JsonValue::Text::data() const
{
    // A text without a block reads as an empty C string, which matches its size of 0.
    return block_ ? block_->bytes() + offset_ : "";
}

namespace JsonInternal {

// QString::fromUtf8 takes a leading U+FEFF for a byte order mark and drops it;
// inside a JSON string it is part of the text and must survive.
QString textFromUtf8(const char* str, std::size_t size)
{
    // Only input that starts with EF BB BF takes the decoder path. Those three bytes followed by
    // 'a' give U+FEFF then 'a', not just 'a'.
    if (size >= 3 && std::memcmp(str, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(decoder.decode(QByteArrayView(str, qsizetype(size))));
    }
    return QString::fromUtf8(str, qsizetype(size));
}

} // namespace JsonInternal

using JsonInternal::textFromUtf8;

namespace {

// Checks the whole range against JSON's number grammar: an optional minus, then a lone 0 or digits
// with no leading zero, then an optional fraction and an optional exponent, each needing at least
// one digit. '-0.5e+3' passes; '01', '1.', '.5', '+1' and an empty range fail.
bool isJsonNumber(const char* p, const char* end)
{
    auto digit = [&](const char* at) { return at < end && *at >= '0' && *at <= '9'; };
    if (p < end && *p == '-')
        ++p;
    if (!digit(p))
        return false;
    // A leading 0 takes no more digits, so in '01' the '1' is left over and the final check fails.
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
    // Any byte left over, such as a trailing space, rejects the text.
    return p == end;
}

// Object keys repeat across records; sharing one copy of each keeps large
// documents small. Bounded so odd documents cannot grow it without end.
QString sharedKey(const QString& key)
{
    // Being thread_local, the set needs no locking. A hit returns the stored QString, which shares
    // its data through Qt's implicit sharing.
    thread_local QSet<QString> keys;
    const auto it = keys.constFind(key);
    if (it != keys.constEnd())
        return *it;
    // Past 4096 stored keys, new ones are still returned correctly, just not shared.
    if (keys.size() < 4096)
        keys.insert(key);
    return key;
}

} // namespace

// ---- JsonValue ----

JsonValue::JsonValue(bool value)
    : storage_(value)
{
}

// An integer becomes its decimal text, so -42 is stored as '-42', the same form a parsed number
// has.
JsonValue::JsonValue(std::int64_t value)
    : storage_(Number { QByteArray::number(qlonglong(value)) })
{
}

JsonValue::JsonValue(double value)
{
    // JSON has no literal for NaN or infinity, so these values cannot be stored.
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    char buffer[32];
    // to_chars with no format gives the shortest text that reads back to the same double, so 0.1
    // becomes '0.1'. 32 bytes hold the longest such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    storage_ = Number { QByteArray(buffer, qsizetype(result.ptr - buffer)) };
}

JsonValue::JsonValue(const Decimal& value)
    : storage_(Number { value.toString().toLatin1() })
{
}

JsonValue::JsonValue(const QString& value)
    : storage_(value)
{
}

JsonValue::JsonValue(Array value)
    : storage_(std::move(value))
{
}

JsonValue::JsonValue(Object value)
    : storage_(std::move(value))
{
}

// Copying a value copies its variant. Text copies retain the shared block rather than duplicating
// its bytes.
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::numberLiteral(const QByteArray& text)
{
    // The text is stored exactly as given, so it is validated first: '1e5' is kept, while ' 1' or
    // 'NaN' throws.
    if (!isJsonNumber(text.constData(), text.constData() + text.size()))
        throw JsonError(QStringLiteral("“%1” is not a JSON number.").arg(QString::fromUtf8(text)));
    JsonValue value;
    value.storage_ = Number { text };
    return value;
}

bool JsonValue::boolValue() const
{
    const bool* b = std::get_if<bool>(&storage_);
    // Any value that is not a bool reads as false.
    return b && *b;
}

QByteArray JsonValue::numberText() const
{
    if (const Number* n = std::get_if<Number>(&storage_))
        return n->text;
    // A ParsedNumber's bytes are copied into a new array; a value that is not a number gives an
    // empty one.
    return numberView().toByteArray();
}

QByteArrayView JsonValue::numberView() const
{
    // The view points into this value's storage and stays valid only while the value is unchanged.
    if (const ParsedNumber* p = std::get_if<ParsedNumber>(&storage_))
        return QByteArrayView(p->text.data(), p->text.size());
    const Number* n = std::get_if<Number>(&storage_);
    return n ? QByteArrayView(n->text) : QByteArrayView();
}

QString JsonValue::stringValue() const
{
    // Text is decoded again on every call; no QString is cached.
    if (const Text* t = std::get_if<Text>(&storage_))
        return textFromUtf8(t->data(), t->size());
    const QString* s = std::get_if<QString>(&storage_);
    return s ? *s : QString();
}

const JsonValue::Array& JsonValue::arrayItems() const
{
    // A value that is not an array reads as empty through this const overload. The non-const
    // overload throws instead, so a write never lands in the shared static.
    static const Array empty;
    const Array* a = std::get_if<Array>(&storage_);
    return a ? *a : empty;
}

JsonValue::Array& JsonValue::arrayItems()
{
    Array* a = std::get_if<Array>(&storage_);
    if (!a)
        throw JsonError(QStringLiteral("The JSON value is not an array."));
    return *a;
}

const JsonValue::Object& JsonValue::objectMembers() const
{
    static const Object empty;
    const Object* o = std::get_if<Object>(&storage_);
    return o ? *o : empty;
}

JsonValue::Object& JsonValue::objectMembers()
{
    Object* o = std::get_if<Object>(&storage_);
    if (!o)
        throw JsonError(QStringLiteral("The JSON value is not an object."));
    return *o;
}

Decimal JsonValue::toDecimal() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    const QByteArrayView text = numberView();
    if (auto d = Decimal::fromString(text))
        return *d;
    throw JsonError(
        QStringLiteral("The number %1 cannot be held exactly as a decimal.").arg(QString::fromLatin1(text)));
}

std::int64_t JsonValue::toInteger() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    const QByteArrayView text = numberView();
    // Plain integers, the usual case, without the detour through Decimal.
    std::int64_t value = 0;
    // Fast path: text such as '42' or '-7' parses fully and returns here.
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (result.ec == std::errc() && result.ptr == text.constData() + text.size())
        return value;
    // This is reached when from_chars cannot take the whole text, as with '2.0', '1e3', or
    // '9223372036854775808' beyond int64. Decimal decides whether the value is integral, and
    // toInt64 whether it fits.
    const auto d = Decimal::fromString(text);
    if (d && !d->isInteger())
        throw JsonError(QStringLiteral("The number %1 is not an integer.").arg(QString::fromLatin1(text)));
    if (d) {
        if (auto i = d->toInt64())
            return *i;
    }
    // Also reached when Decimal cannot read the text at all.
    throw JsonError(QStringLiteral("The number %1 is not an integer in range.").arg(QString::fromLatin1(text)));
}

double JsonValue::toDouble() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    const QByteArrayView text = numberView();
    double value = 0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
    // On out-of-range input from_chars still moves ptr past the number, so this test catches only
    // text it could not read.
    if (result.ptr != text.constData() + text.size() || result.ec == std::errc::invalid_argument)
        throw JsonError(QStringLiteral("The number %1 is not valid.").arg(QString::fromLatin1(text)));
    if (result.ec == std::errc::result_out_of_range) {
        // Magnitudes below the smallest double read as zero; too large ones do not fit.
        const bool tiny = text.contains("e-") || text.contains("E-") || text.startsWith("0.") || text.startsWith("-0.");
        if (!tiny)
            throw JsonError(QStringLiteral("The number %1 is out of range.").arg(QString::fromLatin1(text)));
        return text.startsWith('-') ? -0.0 : 0.0;
    }
    return value;
}

const JsonValue* JsonValue::find(QStringView key) const
{
    const Object* members = std::get_if<Object>(&storage_);
    if (!members)
        return nullptr;
    // Last one wins for duplicate keys, as with most decoders.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

JsonValue& JsonValue::insert(const QString& key, JsonValue value)
{
    // objectMembers throws before any search if the value is not an object.
    Object& members = objectMembers();
    // Replacing the last match in place keeps the member's position and leaves any earlier
    // duplicates untouched.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) {
            it->second = std::move(value);
            return it->second;
        }
    }
    members.emplace_back(sharedKey(key), std::move(value));
    return members.back().second;
}

void JsonValue::append(JsonValue value)
{
    // arrayItems throws if the value is not an array.
    arrayItems().push_back(std::move(value));
}
