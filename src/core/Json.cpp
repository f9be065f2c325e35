#include "Json.h"

#include <QSet>
#include <QStringDecoder>

// Every x86-64 processor has SSE2; RapidJSON then scans whitespace and plain
// string runs 16 bytes at a time. This file is RapidJSON's only user.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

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
    return block_ ? block_->bytes() + offset_ : "";
}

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

namespace {

// Gathers a document's strings into a few large blocks instead of one
// allocation each; a block lives as long as any string in it.
class TextStore {
public:
    using Block = JsonValueBuilder::Block;
    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;
    ~TextStore()
    {
        if (block_)
            block_->release();
    }

    // A string, or a number's literal when `number`.
    JsonValue add(const char* str, std::size_t length, bool number = false)
    {
        if (length > largeText) {
            Block* own = Block::make(length);
            std::memcpy(own->bytes(), str, length);
            JsonValue value = JsonValueBuilder::text(own, 0, length, number);
            own->release();
            return value;
        }
        if (!block_ || block_->capacity - block_->used < length) {
            if (block_)
                block_->release();
            block_ = Block::make(blockSize);
        }
        const std::size_t offset = block_->used;
        if (length)
            std::memcpy(block_->bytes() + offset, str, length);
        block_->used += length;
        return JsonValueBuilder::text(block_, offset, length, number);
    }

private:
    static constexpr std::size_t blockSize = 64 * 1024;
    static constexpr std::size_t largeText = 8 * 1024;
    Block* block_ = nullptr;
};

// Qt's hash of a byte string, which reads it many bytes at a time.
std::uint64_t hashOf(const char* str, std::size_t length)
{
    return qHash(QByteArrayView(str, qsizetype(length)));
}

// Records of a long list repeat the same short texts (a currency, a service,
// a country); sharing one QString for each keeps them once in memory however
// many records read them. A small direct-mapped table: a text that does not
// repeat soon only takes a slot over.
class SharedStrings {
public:
    // The shared string for short plain-ASCII text, nothing for any other.
    const QString* find(const char* str, std::size_t length)
    {
        if (length == 0 || length > maxLength)
            return nullptr;
        unsigned char high = 0;
        for (std::size_t i = 0; i < length; ++i)
            high |= static_cast<unsigned char>(str[i]);
        if (high & 0x80)
            return nullptr;
        const std::uint64_t hash = hashOf(str, length);
        Slot& slot = slots_[hash & (slotCount - 1)];
        if (slot.hash != hash || slot.text != QLatin1StringView(str, qsizetype(length))) {
            slot.hash = hash;
            slot.text = QString::fromLatin1(str, qsizetype(length));
        }
        return &slot.text;
    }

private:
    static constexpr std::size_t maxLength = 64;
    static constexpr std::size_t slotCount = 1024;
    struct Slot {
        std::uint64_t hash = 0;
        QString text;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(slotCount);
};

} // namespace

namespace {

// QString::fromUtf8 takes a leading U+FEFF for a byte order mark and drops it;
// inside a JSON string it is part of the text and must survive.
QString textFromUtf8(const char* str, std::size_t size)
{
    if (size >= 3 && std::memcmp(str, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return QString(decoder.decode(QByteArrayView(str, qsizetype(size))));
    }
    return QString::fromUtf8(str, qsizetype(size));
}

// RapidJSON's SSE2 scan wants the text NUL-terminated and reads whole aligned
// 16-byte blocks, up to 15 bytes past the NUL. Input with less room than that
// behind it (or raw data with no NUL) is copied into a buffer that has it.
QByteArray paddedForScan(const QByteArray& bytes)
{
    constexpr qsizetype padding = 16;
    // Only reads the allocation's free space; data_ptr() has no const overload.
    if (const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd() >= padding)
        return bytes;
    QByteArray padded;
    padded.reserve(bytes.size() + padding);
    padded.append(bytes);
    return padded;
}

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

// Builds the tree from RapidJSON's SAX events. Finished values wait on one
// scratch stack until their container ends; the container is then made at its
// exact size, so a large document carries no spare capacity.
class Builder {
public:
    explicit Builder(const JsonReadOptions& options)
        : options_(options)
    {
    }

    // The bytes being parsed and how far the parser is, for the places of list elements.
    void setSource(const char* data, std::size_t size, std::function<std::size_t()> tell)
    {
        data_ = data;
        size_ = size;
        tell_ = std::move(tell);
    }

    bool Null() { return skipping() ? skipped() : add(JsonValue()); }
    bool Bool(bool b) { return skipping() ? skipped() : add(JsonValue(b)); }
    // Numbers arrive as their literal text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    // RapidJSON has checked the literal already.
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        return skipping() ? skipped() : add(text_.add(str, length, true));
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        if (skipping())
            return skipped();
        if (const QString* shared = strings_.find(str, length))
            return add(JsonValue(*shared));
        return add(text_.add(str, length));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        if (skipDepth_ > 0)
            return true;
        bool kept = true;
        key_ = internedKey(str, length, kept);
        skipNext_ = !kept;
        return true;
    }
    bool StartObject()
    {
        if (skipping())
            return skipOpen();
        if (inList())
            place_.begin = positionOf('{');
        return open(true, false);
    }
    bool EndObject(rapidjson::SizeType count)
    {
        if (skipping())
            return skipClose();
        if (frames_.size() >= 2 && frames_[frames_.size() - 2].listed)
            place_.end = positionOf('}') + 1;
        JsonValue::Object members = spare(spareObjects_);
        members.reserve(count);
        const std::size_t start = frames_.back().start;
        for (std::size_t i = start; i < scratch_.size(); ++i)
            members.push_back(std::move(scratch_[i]));
        return close(JsonValue(std::move(members)));
    }
    bool StartArray()
    {
        if (skipping())
            return skipOpen();
        // The list a reader takes element by element: an array under the chosen
        // key of the root object.
        const bool listed = options_.list && frames_.size() == 1 && frames_.front().isObject
            && key_ == options_.listKey;
        if (listed && !failed_) {
            place_.listBegin = positionOf('[');
            guarded([this] { options_.list->begin(); });
        }
        if (inList())
            place_.begin = positionOf('[');
        return open(false, listed);
    }
    bool EndArray(rapidjson::SizeType count)
    {
        if (skipping())
            return skipClose();
        if (frames_.size() >= 2 && frames_[frames_.size() - 2].listed)
            place_.end = positionOf(']') + 1;
        if (frames_.back().listed)
            return close(JsonValue::array()); // its elements went to the reader
        JsonValue::Array items = spare(spareArrays_);
        items.reserve(count);
        const std::size_t start = frames_.back().start;
        for (std::size_t i = start; i < scratch_.size(); ++i)
            items.push_back(std::move(scratch_[i].second));
        return close(JsonValue(std::move(items)));
    }

    bool tooDeep() const { return tooDeep_; }
    // What the list reader threw, if anything; parsing stopped there.
    std::exception_ptr readerFailure() const { return failure_; }
    JsonValue take() { return std::move(root_); }

private:
    struct Frame {
        std::size_t start; // first scratch entry of this container
        QString key; // the key this container is the value of
        bool isObject = false;
        bool listed = false; // elements go to the list reader, not the tree
    };

    // A member whose key the reader does not want is parsed (so the document is
    // checked whole) but not built.
    bool skipping() const { return skipNext_ || skipDepth_ > 0; }
    bool skipped() // a scalar
    {
        if (skipDepth_ == 0)
            skipNext_ = false;
        return true;
    }
    bool skipOpen()
    {
        skipNext_ = false;
        ++skipDepth_;
        return true;
    }
    bool skipClose()
    {
        --skipDepth_;
        return true;
    }

    template <typename Call>
    bool guarded(Call call)
    {
        try {
            call();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            failed_ = true;
            return false;
        }
    }

    bool inList() const { return !frames_.empty() && frames_.back().listed; }

    // Where the parser stands on `bracket`: RapidJSON calls the handler before or
    // after taking it, depending on the parse mode.
    std::size_t positionOf(char bracket) const
    {
        const std::size_t at = tell_ ? tell_() : 0;
        return (at < size_ && data_[at] == bracket) || at == 0 ? at : at - 1;
    }

    bool add(JsonValue value, bool container = false)
    {
        if (frames_.empty()) {
            root_ = std::move(value);
        } else if (frames_.back().listed) {
            if (!container)
                place_.begin = place_.end = 0;
            place_.documentSize = size_;
            if (!guarded([&] { options_.list->element(std::move(value), place_); }))
                return false;
            recycle(value);
        } else {
            scratch_.emplace_back(std::move(key_), std::move(value));
        }
        return true;
    }
    bool open(bool isObject, bool listed)
    {
        if (int(frames_.size()) >= maxDepth) {
            tooDeep_ = true;
            return false;
        }
        frames_.push_back({ scratch_.size(), std::move(key_), isObject, listed });
        return true;
    }
    bool close(JsonValue container)
    {
        scratch_.resize(frames_.back().start);
        key_ = std::move(frames_.back().key);
        frames_.pop_back();
        return add(std::move(container), true);
    }

    // A list element lives only until its reader has taken it; the storage of
    // its objects and arrays is kept for the next elements.
    template <typename Container>
    static Container spare(std::vector<Container>& pool)
    {
        if (pool.empty())
            return Container();
        Container container = std::move(pool.back());
        pool.pop_back();
        return container;
    }
    void recycle(JsonValue& value)
    {
        constexpr std::size_t maxSpare = 64;
        if (value.isObject()) {
            JsonValue::Object& members = value.objectMembers();
            for (JsonValue::Member& member : members)
                recycle(member.second);
            members.clear();
            if (spareObjects_.size() < maxSpare)
                spareObjects_.push_back(std::move(members));
        } else if (value.isArray()) {
            JsonValue::Array& items = value.arrayItems();
            for (JsonValue& item : items)
                recycle(item);
            items.clear();
            if (spareArrays_.size() < maxSpare)
                spareArrays_.push_back(std::move(items));
        }
    }

    // Records repeat the same few keys; sharing their text keeps large documents
    // small and spares converting each one again. An open-addressed table: the
    // lookup runs once per key in the document.
    // `kept` tells whether the reader wants the member; the key is given after
    // the reader's renaming. Both are worked out once per distinct key.
    QString internedKey(const char* str, rapidjson::SizeType length, bool& kept)
    {
        const std::size_t previous = last_;
        // Records of one kind list their keys in the same order, so the key
        // that followed the previous one last time is tried before hashing.
        if (previous != noSlot) {
            const std::size_t guess = keys_[previous].next;
            if (guess != noSlot && matches(keys_[guess], str, length)) {
                last_ = guess;
                kept = keys_[guess].kept;
                return keys_[guess].key;
            }
        }
        const std::uint64_t hash = hashOf(str, length);
        std::size_t mask = keys_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const KeySlot& slot = keys_[i];
            if (!slot.used)
                break;
            if (slot.hash == hash && matches(slot, str, length)) {
                remember(previous, i);
                kept = slot.kept;
                return slot.key;
            }
        }
        QString key = textFromUtf8(str, length);
        if (options_.renameKey)
            key = options_.renameKey(key);
        kept = options_.keep.isEmpty() || options_.keep.contains(key);
        if (keyCount_ >= maxKeys) {
            last_ = noSlot;
            return key;
        }
        if (2 * (keyCount_ + 1) > keys_.size()) {
            std::vector<KeySlot> old(keys_.size() * 2);
            old.swap(keys_);
            mask = keys_.size() - 1;
            for (KeySlot& slot : old) {
                if (slot.used) {
                    slot.next = noSlot; // slots move
                    place(std::move(slot), mask);
                }
            }
            last_ = noSlot;
        }
        const std::size_t at = place(KeySlot { true, hash, QByteArray(str, qsizetype(length)), key, kept }, mask);
        ++keyCount_;
        remember(last_, at);
        return key;
    }

    void remember(std::size_t previous, std::size_t at)
    {
        if (previous != noSlot)
            keys_[previous].next = at;
        last_ = at;
    }

    static constexpr std::size_t noSlot = std::size_t(-1);
    struct KeySlot {
        bool used = false;
        std::uint64_t hash = 0;
        QByteArray utf8;
        QString key;
        bool kept = true;
        std::size_t next = noSlot; // slot of the key that followed this one last time
    };
    static constexpr std::size_t maxKeys = 4096;

    static bool matches(const KeySlot& slot, const char* str, std::size_t length)
    {
        return slot.used && slot.utf8.size() == qsizetype(length)
            && std::memcmp(slot.utf8.constData(), str, length) == 0;
    }

    std::size_t place(KeySlot slot, std::size_t mask)
    {
        std::size_t i = slot.hash & mask;
        while (keys_[i].used)
            i = (i + 1) & mask;
        keys_[i] = std::move(slot);
        return i;
    }

    TextStore text_;
    SharedStrings strings_;
    std::vector<Frame> frames_;
    std::vector<JsonValue::Member> scratch_;
    JsonElementPlace place_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::function<std::size_t()> tell_;
    std::vector<JsonValue::Object> spareObjects_;
    std::vector<JsonValue::Array> spareArrays_;
    std::vector<KeySlot> keys_ = std::vector<KeySlot>(256);
    std::size_t keyCount_ = 0;
    std::size_t last_ = noSlot; // slot of the previous key
    QString key_;
    JsonValue root_;
    bool tooDeep_ = false;
    const JsonReadOptions& options_;
    bool skipNext_ = false;
    int skipDepth_ = 0;
    bool failed_ = false;
    std::exception_ptr failure_;
};

void throwIfFailed(const Builder& builder, const rapidjson::ParseResult& result)
{
    if (const std::exception_ptr failure = builder.readerFailure())
        std::rethrow_exception(failure);
    if (builder.tooDeep())
        throw JsonError(QStringLiteral("The JSON document is nested too deeply."));
    if (result.IsError()) {
        throw JsonError(QStringLiteral("The JSON document is not valid: %1 (at byte %2).")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                            .arg(result.Offset()));
    }
}

[[noreturn]] void failTrailing(std::size_t at)
{
    throw JsonError(QStringLiteral("The JSON document has unexpected bytes at byte %1.").arg(at));
}

void writeString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p < end) {
        // Runs of plain ASCII are the common case.
        const char16_t* run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            out.resize(at + n);
            char* dst = out.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                dst[i] = char(run[i]);
        }
        if (p == end)
            break;
        const char16_t c = *p;
        if (c < 0x80) {
            ++p;
            switch (c) {
            case u'"':
                out.append("\\\"", 2);
                break;
            case u'\\':
                out.append("\\\\", 2);
                break;
            case u'\b':
                out.append("\\b", 2);
                break;
            case u'\f':
                out.append("\\f", 2);
                break;
            case u'\n':
                out.append("\\n", 2);
                break;
            case u'\r':
                out.append("\\r", 2);
                break;
            case u'\t':
                out.append("\\t", 2);
                break;
            default: {
                const char escaped[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] };
                out.append(escaped, 6);
            }
            }
            continue;
        }
        // Everything else goes out as UTF-8 (a lone surrogate becomes U+FFFD).
        const char16_t* nonAscii = p;
        while (p < end && *p >= 0x80)
            ++p;
        out.append(QStringView(nonAscii, p - nonAscii).toUtf8());
    }
    out.append('"');
}

// The same bytes writeString gives for textFromUtf8 of the text, without
// the detour through UTF-16.
void writeUtf8String(QByteArray& out, const char* text, std::size_t size)
{
    const char* p = text;
    const char* end = text + size;
    // Bytes a parsed string cannot hold as valid UTF-8 (an escaped lone
    // surrogate) are left to QString's replacement rules.
    for (const char* q = p; q < end; ++q) {
        if (static_cast<unsigned char>(*q) >= 0x80) {
            if (!QByteArrayView(p, end - p).isValidUtf8()) {
                writeString(out, textFromUtf8(p, size));
                return;
            }
            break;
        }
    }
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    while (p < end) {
        const char* run = p;
        while (p < end && (static_cast<unsigned char>(*p) >= 0x80 || (*p >= 0x20 && *p != '"' && *p != '\\')))
            ++p;
        if (p > run)
            out.append(run, p - run);
        if (p == end)
            break;
        const char c = *p++;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escaped[] = { '\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF] };
            out.append(escaped, 6);
        }
        }
    }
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
        out.append(value.numberView());
        break;
    case JsonValue::Type::String:
        if (const auto* text = JsonValueBuilder::textOf(value))
            writeUtf8String(out, text->data(), text->size());
        else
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

// Object keys repeat across records; sharing one copy of each keeps large
// documents small. Bounded so odd documents cannot grow it without end.
QString sharedKey(const QString& key)
{
    thread_local QSet<QString> keys;
    const auto it = keys.constFind(key);
    if (it != keys.constEnd())
        return *it;
    if (keys.size() < 4096)
        keys.insert(key);
    return key;
}

QString quoted(QStringView key)
{
    return u'"' + key.toString() + u'"';
}

} // namespace

// ---- JsonValue ----

JsonValue::JsonValue(bool value)
    : storage_(value)
{
}

JsonValue::JsonValue(std::int64_t value)
    : storage_(Number { QByteArray::number(qlonglong(value)) })
{
}

JsonValue::JsonValue(double value)
{
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    char buffer[32];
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

JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::numberLiteral(const QByteArray& text)
{
    if (!isJsonNumber(text.constData(), text.constData() + text.size()))
        throw JsonError(QStringLiteral("“%1” is not a JSON number.").arg(QString::fromUtf8(text)));
    JsonValue value;
    value.storage_ = Number { text };
    return value;
}

JsonValue JsonValue::parse(const QByteArray& bytes)
{
    return parse(bytes, JsonReadOptions());
}

JsonValue JsonValue::parse(const QByteArray& bytes, const JsonReadOptions& options)
{
    // RapidJSON's own encoding check goes byte by byte and turns off its fast
    // string scan. Valid UTF-8 throughout (nearly every document) makes that
    // check a no-op, so it runs only on documents that fail a whole-buffer check,
    // where it finds the same error at the same place as before.
    constexpr unsigned baseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    constexpr unsigned validatingFlags = baseFlags | rapidjson::kParseValidateEncodingFlag;
    Builder builder(options);
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    std::size_t consumed = 0;
    if (QByteArrayView(bytes).isValidUtf8()) {
        // A NUL inside ends the input early.
        const QByteArray padded = paddedForScan(bytes);
        rapidjson::StringStream stream(padded.constData());
        builder.setSource(padded.constData(), std::size_t(bytes.size()), [&stream] { return stream.Tell(); });
        result = reader.Parse<baseFlags>(stream, builder);
        consumed = stream.Tell();
    } else {
        rapidjson::MemoryStream stream(bytes.constData(), std::size_t(bytes.size()));
        builder.setSource(bytes.constData(), std::size_t(bytes.size()), [&stream] { return stream.Tell(); });
        result = reader.Parse<validatingFlags>(stream, builder);
        consumed = stream.Tell();
    }
    throwIfFailed(builder, result);
    // A NUL byte ends RapidJSON's input early; whatever follows it is trailing garbage.
    if (consumed != std::size_t(bytes.size()))
        failTrailing(consumed);
    return builder.take();
}

// ---- sliced parse ----

namespace {

// The key of a root member, read as a JSON string: goes to the builder like a key.
class KeyReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, KeyReader> {
public:
    explicit KeyReader(Builder& builder)
        : builder_(builder)
    {
    }
    bool Default() { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* str, rapidjson::SizeType length, bool copy)
    {
        key = textFromUtf8(str, length);
        return builder_.Key(str, length, copy);
    }
    QString key;

private:
    Builder& builder_;
};

} // namespace

struct JsonSlicedParse::State {
    // Each piece is one complete value; the parser stops right after it.
    static constexpr unsigned pieceFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag
        | rapidjson::kParseStopWhenDoneFlag;

    enum class Step { whole, open, firstMember, member, afterMember, firstElement, element, afterElement, end, done };

    State(const QByteArray& input, JsonReadOptions readOptions)
        : bytes(paddedForScan(input))
        , options(std::move(readOptions))
        , builder(options)
        , stream(bytes.constData())
    {
        builder.setSource(bytes.constData(), std::size_t(bytes.size()), [this] { return stream.Tell(); });
        // A root that is not an object goes through the whole-document parse.
        skipSpace();
        if (stream.Peek() == '{')
            step = Step::open;
    }

    void skipSpace()
    {
        for (char c = stream.Peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = stream.Peek())
            stream.Take();
    }
    [[noreturn]] void fail(rapidjson::ParseErrorCode code)
    {
        throw JsonError(QStringLiteral("The JSON document is not valid: %1 (at byte %2).")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(code)))
                            .arg(stream.Tell()));
    }
    // Every byte outside the pieces is plain ASCII (the walk checks it), so
    // checking the UTF-8 of each piece checks the whole document, a slice at a
    // time. A NUL ends RapidJSON's input: what follows is an error here too.
    template <typename Handler>
    void parsePiece(Handler& handler)
    {
        const std::size_t start = stream.Tell();
        const rapidjson::ParseResult result = reader.Parse<pieceFlags>(stream, handler);
        throwIfFailed(builder, result);
        if (!QByteArrayView(bytes.constData() + start, qsizetype(stream.Tell() - start)).isValidUtf8()) {
            throw JsonError(
                QStringLiteral("The JSON document is not valid: %1 (around byte %2).")
                    .arg(QString::fromUtf8(rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding)))
                    .arg(start));
        }
    }
    void check(bool accepted)
    {
        if (!accepted)
            throwIfFailed(builder, rapidjson::ParseResult(rapidjson::kParseErrorTermination, stream.Tell()));
    }
    bool isListKey(const QString& key) const
    {
        const QString name = options.renameKey ? options.renameKey(key) : key;
        return options.list && name == options.listKey && (options.keep.isEmpty() || options.keep.contains(name));
    }

    // One step through the root object: a key and its value, one list element, a separator or the end.
    void advance()
    {
        skipSpace();
        switch (step) {
        case Step::open:
            stream.Take();
            check(builder.StartObject());
            step = Step::firstMember;
            return;
        case Step::firstMember:
            if (stream.Peek() == '}') {
                step = Step::end;
                return;
            }
            [[fallthrough]];
        case Step::member: {
            if (stream.Peek() != '"')
                fail(rapidjson::kParseErrorObjectMissName);
            KeyReader key(builder);
            parsePiece(key);
            skipSpace();
            if (stream.Peek() != ':')
                fail(rapidjson::kParseErrorObjectMissColon);
            stream.Take();
            skipSpace();
            if (stream.Peek() == '[' && isListKey(key.key)) {
                stream.Take();
                check(builder.StartArray());
                elements = 0;
                step = Step::firstElement;
                return;
            }
            parsePiece(builder);
            ++members;
            step = Step::afterMember;
            return;
        }
        case Step::afterMember:
            if (stream.Peek() == ',') {
                stream.Take();
                step = Step::member;
            } else if (stream.Peek() == '}') {
                step = Step::end;
            } else {
                fail(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket);
            }
            return;
        case Step::firstElement:
            if (stream.Peek() == ']') {
                endList();
                return;
            }
            [[fallthrough]];
        case Step::element:
            parsePiece(builder);
            ++elements;
            step = Step::afterElement;
            return;
        case Step::afterElement:
            if (stream.Peek() == ',') {
                stream.Take();
                step = Step::element;
            } else if (stream.Peek() == ']') {
                endList();
            } else {
                fail(rapidjson::kParseErrorArrayMissCommaOrSquareBracket);
            }
            return;
        case Step::end:
            stream.Take();
            check(builder.EndObject(members));
            skipSpace();
            if (stream.Peek() != '\0')
                fail(rapidjson::kParseErrorDocumentRootNotSingular);
            if (stream.Tell() != std::size_t(bytes.size()))
                failTrailing(stream.Tell());
            result = builder.take();
            step = Step::done;
            return;
        case Step::whole:
        case Step::done:
            return;
        }
    }
    void endList()
    {
        stream.Take();
        check(builder.EndArray(elements));
        ++members;
        step = Step::afterMember;
    }
    QByteArray bytes;
    JsonReadOptions options;
    Builder builder;
    rapidjson::Reader reader;
    rapidjson::StringStream stream;
    Step step = Step::whole;
    rapidjson::SizeType members = 0;
    rapidjson::SizeType elements = 0;
    JsonValue result;
};

JsonSlicedParse::JsonSlicedParse(const QByteArray& bytes, JsonReadOptions options)
    : state_(std::make_unique<State>(bytes, std::move(options)))
{
}

JsonSlicedParse::~JsonSlicedParse() = default;

bool JsonSlicedParse::parseUntil(const QDeadlineTimer& deadline)
{
    State& state = *state_;
    try {
        if (state.step == State::Step::whole) {
            state.result = JsonValue::parse(state.bytes, state.options);
            state.step = State::Step::done;
        }
        while (state.step != State::Step::done) {
            state.advance();
            if (state.step == State::Step::afterElement && deadline.hasExpired())
                return false;
        }
    } catch (...) {
        state.step = State::Step::done;
        throw;
    }
    return true;
}

JsonValue JsonSlicedParse::take()
{
    return std::move(state_->result);
}

QByteArray JsonValue::toJson() const
{
    QByteArray out;
    out.reserve(4096);
    write(out, *this);
    // Callers keep small encodings by the hundred thousand (one per stored
    // record): they hold only what they use.
    if (out.size() < out.capacity() / 2)
        out.squeeze();
    return out;
}

bool JsonValue::boolValue() const
{
    const bool* b = std::get_if<bool>(&storage_);
    return b && *b;
}

QByteArray JsonValue::numberText() const
{
    if (const Number* n = std::get_if<Number>(&storage_))
        return n->text;
    return numberView().toByteArray();
}

QByteArrayView JsonValue::numberView() const
{
    if (const ParsedNumber* p = std::get_if<ParsedNumber>(&storage_))
        return QByteArrayView(p->text.data(), p->text.size());
    const Number* n = std::get_if<Number>(&storage_);
    return n ? QByteArrayView(n->text) : QByteArrayView();
}

QString JsonValue::stringValue() const
{
    if (const Text* t = std::get_if<Text>(&storage_))
        return textFromUtf8(t->data(), t->size());
    const QString* s = std::get_if<QString>(&storage_);
    return s ? *s : QString();
}

const JsonValue::Array& JsonValue::arrayItems() const
{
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
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (result.ec == std::errc() && result.ptr == text.constData() + text.size())
        return value;
    const auto d = Decimal::fromString(text);
    if (d && !d->isInteger())
        throw JsonError(QStringLiteral("The number %1 is not an integer.").arg(QString::fromLatin1(text)));
    if (d) {
        if (auto i = d->toInt64())
            return *i;
    }
    throw JsonError(QStringLiteral("The number %1 is not an integer in range.").arg(QString::fromLatin1(text)));
}

double JsonValue::toDouble() const
{
    if (!isNumber())
        throw JsonError(QStringLiteral("Expected a number."));
    const QByteArrayView text = numberView();
    double value = 0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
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
    Object& members = objectMembers();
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
    arrayItems().push_back(std::move(value));
}

// ---- dates ----

namespace {

// Seconds written with at most three decimals and no exponent (what this
// program writes) as exact milliseconds, without the general decimal path.
std::optional<std::int64_t> plainMilliseconds(QByteArrayView text)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    std::int64_t whole = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 15)
            return std::nullopt; // longer ones take the general path
        whole = whole * 10 + (*p - '0');
    }
    if (digits == 0)
        return std::nullopt;
    std::int64_t fraction = 0;
    int places = 0;
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9' && places < 3; ++p, ++places)
            fraction = fraction * 10 + (*p - '0');
        if (places == 0)
            return std::nullopt;
    }
    if (p != end)
        return std::nullopt;
    for (; places < 3; ++places)
        fraction *= 10;
    const std::int64_t ms = whole * 1000 + fraction;
    return negative ? -ms : ms;
}

} // namespace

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
    const QByteArrayView text = value.numberView();
    std::optional<std::int64_t> ms = plainMilliseconds(text);
    if (ms) {
        // exact already
    } else if (auto seconds = Decimal::fromString(text)) {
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
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(text)));
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
    if (!date.isValid())
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(text)));
    return date;
}

// ---- JsonObjectReader ----

JsonObjectReader::JsonObjectReader(const JsonValue& value)
    : value_(value)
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
    return "a value";
}

[[noreturn]] void wrongType(QStringView key, JsonValue::Type expected, const JsonValue& found)
{
    throw JsonError(
        QStringLiteral("The key %1 holds %2 where %3 is expected.")
            .arg(quoted(key), QString::fromLatin1(typeName(found.type())), QString::fromLatin1(typeName(expected))));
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
