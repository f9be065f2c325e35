#pragma once

#include "Decimal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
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

struct JsonReadOptions;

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
