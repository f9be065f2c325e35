#pragma once

// The parser's SAX handler and what the whole-document and sliced parses share;
// callers include Json.h.

#include "JsonEvents.h"
#include "JsonInternal.h"
#include "JsonReadOptions.h"
#include "JsonValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

// Every x86-64 processor has SSE2; RapidJSON then scans whitespace and plain
// string runs 16 bytes at a time. The parser files are RapidJSON's only users.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace JsonInternal {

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
inline std::uint64_t hashOf(const char* str, std::size_t length)
{
    return qHash(QByteArrayView(str, qsizetype(length)));
}

// Records of a long list repeat the same short texts (a currency, a service,
// a country); sharing one QString for each keeps them once in memory however
// many records read them. A small direct-mapped table: a text takes a taken
// slot over only when it comes a second time, so a run of texts that never
// repeat (ids, names) does not keep releasing strings that earlier records
// hold, which are long out of the cache.
class SharedStrings {
public:
    // The shared string for short plain-ASCII text; nothing for any other, nor
    // for a text seen here for the first time while another holds its slot.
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
        if (slot.hash == hash && slot.text == QLatin1StringView(str, qsizetype(length)))
            return &slot.text;
        if (!slot.text.isNull() && slot.candidate != hash) {
            slot.candidate = hash;
            return nullptr;
        }
        slot.hash = hash;
        slot.text = QString::fromLatin1(str, qsizetype(length));
        return &slot.text;
    }

private:
    static constexpr std::size_t maxLength = 64;
    static constexpr std::size_t slotCount = 1024;
    struct Slot {
        std::uint64_t hash = 0;
        QString text;
        std::uint64_t candidate = 0; // the last other text seen here
    };
    std::vector<Slot> slots_ = std::vector<Slot>(slotCount);
};

// RapidJSON's SSE2 scan wants the text NUL-terminated and reads whole aligned
// 16-byte blocks, up to 15 bytes past the NUL. Input with less room than that
// behind it (or raw data with no NUL) is copied into a buffer that has it.
QByteArray paddedForScan(const QByteArray& bytes);

// Deeper documents are refused rather than risking the stack: RapidJSON parses
// recursively, and trees are freed and written recursively. Every container
// the handler opens counts, built or not.
constexpr int maxDepth = 512;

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

    bool Null()
    {
        if (skipping())
            return skipped();
        return toEvents() ? scalarEvent([this] { options_.events->null(); }) : add(JsonValue());
    }
    bool Bool(bool b)
    {
        if (skipping())
            return skipped();
        return toEvents() ? scalarEvent([&] { options_.events->boolean(b); }) : add(JsonValue(b));
    }
    // Numbers arrive as their literal text (kParseNumbersAsStringsFlag).
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    // RapidJSON has checked the literal already.
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        if (skipping())
            return skipped();
        if (toEvents())
            return scalarEvent([&] { options_.events->number(std::string_view(str, length)); });
        return add(text_.add(str, length, true));
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        if (skipping())
            return skipped();
        if (toEvents())
            return scalarEvent([&] { options_.events->string(std::string_view(str, length)); });
        if (const QString* shared = strings_.find(str, length))
            return add(JsonValue(*shared));
        return add(text_.add(str, length));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        if (skipDepth_ > 0)
            return true;
        if (toEvents()) {
            if (!guarded([&] { options_.events->key(std::string_view(str, length)); }))
                return false;
            // An unwanted value is checked like a member left out, with no events.
            skipNext_ = options_.events->takeSkipRequest();
            return true;
        }
        bool kept = true;
        key_ = internedKey(str, length, kept);
        skipNext_ = !kept;
        return true;
    }
    bool StartObject()
    {
        if (skipping())
            return skipOpen();
        if (inList() && eventDepth_ == 0)
            place_.begin = positionOf();
        if (toEvents())
            return openEvent([this] { options_.events->startObject(); });
        return open(true, false);
    }
    bool EndObject(rapidjson::SizeType count)
    {
        if (skipping())
            return skipClose();
        if (eventDepth_ > 0)
            return closeEvent([this] { options_.events->endObject(); });
        if (frames_.size() >= 2 && frames_[frames_.size() - 2].listed)
            place_.end = positionOf() + 1;
        if (frames_.size() == 1 && options_.events && !guarded([this] { options_.events->rootEnd(); }))
            return false;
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
        if (inList() && eventDepth_ == 0)
            place_.begin = positionOf();
        if (toEvents())
            return openEvent([this] { options_.events->startArray(); });
        const bool listed = (options_.list || options_.events) && frames_.size() == 1 && frames_.front().isObject
            && key_ == options_.listKey;
        if (listed && !failed_) {
            place_.listBegin = positionOf();
            guarded([this] {
                if (options_.events)
                    options_.events->listBegin();
                else
                    options_.list->begin();
            });
        }
        return open(false, listed);
    }
    bool EndArray(rapidjson::SizeType count)
    {
        if (skipping())
            return skipClose();
        if (eventDepth_ > 0)
            return closeEvent([this] { options_.events->endArray(); });
        if (frames_.size() >= 2 && frames_[frames_.size() - 2].listed)
            place_.end = positionOf() + 1;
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
        if (!roomToOpen())
            return false;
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

    // Events go to options_.events inside an element of the list, or from the
    // root on when there is no list.
    bool toEvents() const
    {
        return eventDepth_ > 0 || (options_.events && (inList() || (frames_.empty() && options_.listKey.isEmpty())));
    }
    template <typename Call>
    bool scalarEvent(Call call)
    {
        if (!guarded(call))
            return false;
        if (eventDepth_ == 0) {
            place_.begin = place_.end = 0;
            return elementEvent();
        }
        return true;
    }
    bool roomToOpen()
    {
        if (int(frames_.size()) + eventDepth_ + skipDepth_ < maxDepth)
            return true;
        tooDeep_ = true;
        return false;
    }
    template <typename Call>
    bool openEvent(Call call)
    {
        if (!roomToOpen())
            return false;
        ++eventDepth_;
        return guarded(call);
    }
    template <typename Call>
    bool closeEvent(Call call)
    {
        if (!guarded(call))
            return false;
        if (--eventDepth_ == 0) {
            place_.end = positionOf() + 1;
            return elementEvent();
        }
        return true;
    }
    bool elementEvent()
    {
        place_.documentSize = size_;
        return guarded([this] { options_.events->elementEnd(place_); });
    }

    // Where the bracket the handler is called for lies: the parser (and the
    // sliced walk) call it just after taking the bracket.
    std::size_t positionOf() const
    {
        const std::size_t at = tell_ ? tell_() : 0;
        return at == 0 ? 0 : at - 1;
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
        if (!roomToOpen())
            return false;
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
    int eventDepth_ = 0; // containers open inside an element given as events
    bool failed_ = false;
    std::exception_ptr failure_;
};

void throwIfFailed(const Builder& builder, const rapidjson::ParseResult& result);
[[noreturn]] void failTrailing(std::size_t at);
// Throws at the first raw control byte other than tab, line feed and carriage
// return in `size` bytes that an accepted parse read; `offset` is where they
// start in the document. Every parse runs it on what RapidJSON accepted.
void refuseControlBytes(const char* data, std::size_t size, std::size_t offset);

} // namespace JsonInternal
