#pragma once

// What the JSON units share inside the core library; callers include Json.h.

#include "JsonValue.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <variant>

// ---- parsed text ----

struct JsonValue::Text::Block {
    std::atomic<std::size_t> refs { 1 };
    std::size_t capacity = 0;
    std::size_t used = 0;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }

    static Block* make(std::size_t capacity)
    {
        void* memory = ::operator new(sizeof(Block) + capacity);
        Block* block = new (memory) Block;
        block->capacity = capacity;
        return block;
    }
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Block();
            ::operator delete(this);
        }
    }
};

// The parser's way into JsonValue's private storage.
class JsonValueBuilder {
public:
    using Block = JsonValue::Text::Block;

    static JsonValue text(Block* block, std::size_t offset, std::size_t length, bool number)
    {
        JsonValue value;
        if (number)
            value.storage_.emplace<JsonValue::ParsedNumber>(
                JsonValue::ParsedNumber { JsonValue::Text(block, std::uint32_t(offset), std::uint32_t(length)) });
        else
            value.storage_.emplace<JsonValue::Text>(block, std::uint32_t(offset), std::uint32_t(length));
        return value;
    }
    static const JsonValue::Text* textOf(const JsonValue& value)
    {
        return std::get_if<JsonValue::Text>(&value.storage_);
    }
};

namespace JsonInternal {

// QString::fromUtf8 takes a leading U+FEFF for a byte order mark and drops it;
// inside a JSON string it is part of the text and must survive.
QString textFromUtf8(const char* str, std::size_t size);

// A date (see dateFromJson) from a JSON number literal the caller has checked.
QDateTime dateFromLiteral(QByteArrayView literal);

// The object reader's messages, which the event decoder (JsonFields) gives too.
QString missingKeyMessage(QStringView key);
QString wrongTypeMessage(QStringView key, JsonValue::Type found, JsonValue::Type expected);
QString convertedMessage(QStringView key, const std::exception& error); // a number that does not convert
QString notAnObjectMessage();

} // namespace JsonInternal
