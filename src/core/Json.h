#pragma once

#include "Decimal.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

// A JSON document that keeps every number's literal text, so money read from a
// file or a service keeps its exact digits and what we write reads back the same.
// Parsing uses RapidJSON's SAX reader; nothing here ever holds money as double.

// Thrown when a document is not JSON or a record cannot be decoded from it.
class JsonError : public std::runtime_error {
public:
    explicit JsonError(const QString& what)
        : std::runtime_error(what.toStdString())
    {
    }
};

class JsonValue;

// Where a list element lies in the parsed bytes (byte offsets), and how far the
// document reaches: a reader can keep an element's text, or size its storage
// for the whole list.
struct JsonElementPlace {
    std::size_t begin = 0; // the element's '{' or '['; begin == end for a scalar
    std::size_t end = 0; // one past its '}' or ']'
    std::size_t listBegin = 0; // the list's '['
    std::size_t documentSize = 0;
};

// Takes the elements of one list of a document one by one, as the parser ends
// each, so a long list is never held whole. Throwing stops the parse; the
// exception reaches the caller of JsonValue::parse.
class JsonListReader {
public:
    virtual ~JsonListReader() = default;
    // The list starts (again, when a later duplicate key replaces it).
    virtual void begin() = 0;
    virtual void element(JsonValue&& value, const JsonElementPlace& place) = 0;
};

// How JsonValue::parse reads a document when a decoder needs only part of it.
struct JsonReadOptions {
    // The array under `listKey` of the root object goes to `list` element by
    // element; the parsed document holds it as an empty array.
    QString listKey;
    JsonListReader* list = nullptr;
    // Applied to every object key as it is read.
    std::function<QString(const QString&)> renameKey;
    // Keys (after renaming) of the members to build, at any depth; every other
    // member is still checked as JSON, then left out. Empty: every member.
    QSet<QString> keep;
};

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<QString, JsonValue>;
    using Object = std::vector<Member>; // insertion order is kept on writing

    JsonValue() = default; // null
    JsonValue(std::nullptr_t) { }
    JsonValue(bool value);
    JsonValue(int value)
        : JsonValue(static_cast<std::int64_t>(value))
    {
    }
    JsonValue(std::int64_t value);
    JsonValue(double value); // shortest text that reads back to the same double
    JsonValue(const Decimal& value);
    JsonValue(const QString& value);
    JsonValue(const char* value)
        : JsonValue(QString::fromUtf8(value))
    {
    }
    JsonValue(Array value);
    JsonValue(Object value);

    // Copies are deep: changing a copy never changes the original.
    JsonValue(const JsonValue& other);
    JsonValue& operator=(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    static JsonValue array() { return JsonValue(Array {}); }
    static JsonValue object() { return JsonValue(Object {}); }
    // A number from its literal text ("12.50"); throws JsonError when it is not a JSON number.
    static JsonValue numberLiteral(const QByteArray& text);

    // Parses a whole document; throws JsonError on malformed input or trailing bytes.
    static JsonValue parse(const QByteArray& bytes);
    static JsonValue parse(const QByteArray& bytes, const JsonReadOptions& options);
    // Compact UTF-8 text.
    QByteArray toJson() const;

    Type type() const
    {
        const std::size_t index = storage_.index();
        if (index == textIndex)
            return Type::String;
        return index == parsedNumberIndex ? Type::Number : static_cast<Type>(index);
    }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Unchecked accessors; callers check the type first (or use JsonObjectReader).
    // On a value of another type they give false / empty text / an empty list.
    bool boolValue() const;
    QByteArray numberText() const; // literal, e.g. "-0.20"
    // The same without a copy; valid while this value lives unchanged.
    QByteArrayView numberView() const;
    QString stringValue() const;
    const Array& arrayItems() const;
    Array& arrayItems();
    const Object& objectMembers() const;
    Object& objectMembers();

    // Checked number conversions; throw JsonError when the number does not fit the type.
    Decimal toDecimal() const;
    std::int64_t toInteger() const; // rejects 1.5 and out-of-range values
    double toDouble() const;

    // Object helpers. `find` returns nullptr when the key is missing.
    const JsonValue* find(QStringView key) const;
    JsonValue& insert(const QString& key, JsonValue value); // replaces an existing key
    // Array helper.
    void append(JsonValue value);

private:
    friend class JsonValueBuilder;

    // Alternatives in the order of Type, then parsed text. Containers are held
    // directly, so a value is small and a copy is deep.
    struct Number {
        QByteArray text;
    };
    // A string as parsed: UTF-8 bytes in a block shared by many strings of the
    // same document, turned into a QString only when read. The block is never
    // written after the string is made, so sharing it keeps copies deep.
    class Text {
    public:
        struct Block;
        Text(Block* block, std::uint32_t offset, std::uint32_t size);
        Text(const Text& other);
        Text& operator=(const Text& other);
        Text(Text&& other) noexcept;
        Text& operator=(Text&& other) noexcept;
        ~Text();
        const char* data() const;
        std::uint32_t size() const { return size_; }

    private:
        Block* block_;
        std::uint32_t offset_;
        std::uint32_t size_;
    };
    // A number as parsed: its literal in the same shared blocks as strings.
    struct ParsedNumber {
        Text text;
    };
    static constexpr std::size_t textIndex = 6;
    static constexpr std::size_t parsedNumberIndex = 7;
    std::variant<std::monostate, bool, Number, QString, Array, Object, Text, ParsedNumber> storage_;
};

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, with a fraction when
// the time has one (millisecond precision here).
JsonValue jsonDate(const QDateTime& date);
QDateTime dateFromJson(const JsonValue& value); // throws JsonError when not a number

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

// Gathers the records of a list that JsonValue::parse hands over element by
// element: `decode(const JsonValue&, const JsonElementPlace&)` on each.
template <typename Record>
class JsonRecordList final : public JsonListReader {
public:
    using Decode = std::function<Record(const JsonValue&, const JsonElementPlace&)>;
    explicit JsonRecordList(Decode decode)
        : decode_(std::move(decode))
    {
    }
    void begin() override { records.clear(); }
    void element(JsonValue&& value, const JsonElementPlace& place) override
    {
        if (records.size() == records.capacity() && place.end > place.listBegin)
            records.reserve(expectedCount(records.size() + 1, place));
        records.push_back(decode_(value, place));
    }

    std::vector<Record> records;

private:
    // Room for as many records as the rest of the document holds at the size
    // of those read so far, so a long list is not moved again at every doubling
    // (what is reserved and never used is never touched, so it costs no memory).
    std::size_t expectedCount(std::size_t read, const JsonElementPlace& place) const
    {
        const std::size_t expected = read * (place.documentSize - place.listBegin) / (place.end - place.listBegin);
        return std::max(expected + expected / 16 + 1, records.capacity() + records.capacity() / 2 + 1);
    }

    Decode decode_;
};

// Parses a document whose root object holds a long list under `listKey`,
// decoding the list's elements as they end instead of building the list.
// Gives the rest of the document (the list left empty) and the records.
template <typename Record>
std::pair<JsonValue, std::vector<Record>> parseWithRecords(const QByteArray& bytes, const QString& listKey,
                                                           typename JsonRecordList<Record>::Decode decode,
                                                           JsonReadOptions options = {})
{
    JsonRecordList<Record> list(std::move(decode));
    options.listKey = listKey;
    options.list = &list;
    JsonValue rest = JsonValue::parse(bytes, options);
    return { std::move(rest), std::move(list.records) };
}

// The same with `decode(const JsonValue&)` on each element.
template <typename Record>
std::pair<JsonValue, std::vector<Record>> parseWithRecords(const QByteArray& bytes, const QString& listKey,
                                                           std::function<Record(const JsonValue&)> decode,
                                                           JsonReadOptions options = {})
{
    return parseWithRecords<Record>(
        bytes, listKey,
        [decode = std::move(decode)](const JsonValue& value, const JsonElementPlace&) { return decode(value); },
        std::move(options));
}

// Parses a document a slice at a time, so a long one never holds the event loop
// for long: the root object's members are read one by one, and the array under
// `options.listKey` element by element, each going to `options.list` as it ends.
// A document gives the same result and the same errors as JsonValue::parse with
// the same options (its messages may name another byte); a root that is not an
// object is parsed whole in the first slice.
class JsonSlicedParse {
public:
    JsonSlicedParse(const QByteArray& bytes, JsonReadOptions options);
    ~JsonSlicedParse();
    JsonSlicedParse(const JsonSlicedParse&) = delete;
    JsonSlicedParse& operator=(const JsonSlicedParse&) = delete;

    // Parses on until the document ends (true) or `deadline` has passed (false:
    // call again). Throws what JsonValue::parse throws; the parse is over then.
    bool parseUntil(const QDeadlineTimer& deadline);
    // The document (its list left empty), once parseUntil has returned true.
    JsonValue take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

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
