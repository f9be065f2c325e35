#pragma once

#include "core/Decimal.h"
#include "core/Json.h"
#include "core/JsonEvents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Records decoded straight from a document's parse events, with no tree. Each
// record type is described once, by a table of its fields (key, type, whether
// it is required, where the value goes); a JsonDecoder fills records from the
// events. The checks and messages are JsonObjectReader's: a required key that
// is missing or null, a key of the wrong type or a number that does not
// convert fails the record. Checks run when the record's object ends, and the
// first failing field in the table's order is reported; the last of duplicate
// keys counts (a later null makes the field absent); unknown keys are skipped
// (the parser still checks them as JSON).

class JsonDecoder;
class JsonTable;

enum class JsonFieldKind : std::uint8_t { string, boolean, integer, decimal, number, date, object, list, value };

// One scalar as it reaches a field: a string's UTF-8 or a number's literal.
struct JsonScalarEvent {
    std::string_view text;
    bool boolean = false;
    JsonDecoder& decoder;
    const struct JsonField& field;

    // The value as the field's type, with JsonObjectReader's messages; throw JsonError.
    QString string() const; // shares short repeated texts between records
    std::int64_t integer() const;
    Decimal decimal() const;
    double number() const;
    QDateTime date() const; // seconds since 2001 (see jsonDate)
};

struct JsonField {
    QByteArray key; // UTF-8
    QString name; // for messages
    JsonFieldKind kind = JsonFieldKind::value;
    bool required = false;
    // Scalars: sets the record's member from the event; throws JsonError.
    void (*set)(void* record, const JsonScalarEvent& event) = nullptr;
    // A value field: takes the value as a tree.
    void (*setValue)(void* record, const JsonField& field, JsonValue&& value) = nullptr;
    // A later null: the member goes back to what a new record holds.
    void (*clear)(void* record, const JsonField& field) = nullptr;
    // Objects and lists: the table of the object or of each element.
    const JsonTable* child = nullptr;
    // An object: hands the decoded child (in the decoder's scratch) to the record.
    void (*take)(void* record, const JsonField& field, void* child) = nullptr;
    // A list: empties it and gives it (openList), then a new element of it (append).
    void* (*openList)(void* record) = nullptr;
    void* (*append)(void* list) = nullptr;
    // A custom setter the generated functions above call.
    void (*custom)() = nullptr;
    // An object only checked (see JsonFields::checkedObject).
    bool checkOnly = false;
};

// The fields of one record type, without its type (see JsonFields).
class JsonTable {
public:
    JsonTable(JsonTable&&) = default;
    JsonTable& operator=(JsonTable&&) = default;
    virtual ~JsonTable() = default;

    const std::vector<JsonField>& fields() const { return fields_; }
    // The field for `key` (UTF-8), or -1; `hint` is tried first.
    int find(std::string_view key, int hint) const;
    std::uint64_t requiredMask() const { return requiredMask_; }

    // A scratch record the decoder decodes a nested object into.
    virtual void* make() const = 0;
    virtual void reset(void* record) const = 0;
    virtual void destroy(void* record) const = 0;

protected:
    JsonTable() = default;
    void add(JsonField field);
    void markCheckOnly() { fields_.back().checkOnly = true; }

private:
    // Keys by a cheap mix of their length and end bytes: the fields whose key
    // falls there, as bits. Most keys of a record are not in its table.
    static std::size_t bucketOf(std::string_view key);
    std::vector<JsonField> fields_;
    std::uint64_t requiredMask_ = 0;
    std::array<std::uint64_t, 64> buckets_ {};
};

namespace jsonfields {

template <typename T>
struct Member;
template <typename C, typename M>
struct Member<M C::*> {
    using Class = C;
    using Type = M;
};

template <typename T>
struct Optional {
    static constexpr bool value = false;
    using Type = T;
};
template <typename T>
struct Optional<std::optional<T>> {
    static constexpr bool value = true;
    using Type = T;
};

template <typename T>
struct List {
    static constexpr bool value = false;
};
template <typename T>
struct List<std::vector<T>> {
    static constexpr bool value = true;
    using Element = T;
};

template <typename T>
constexpr JsonFieldKind kindOf()
{
    if constexpr (std::is_same_v<T, QString>)
        return JsonFieldKind::string;
    else if constexpr (std::is_same_v<T, bool>)
        return JsonFieldKind::boolean;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return JsonFieldKind::integer;
    else if constexpr (std::is_same_v<T, Decimal>)
        return JsonFieldKind::decimal;
    else if constexpr (std::is_same_v<T, double>)
        return JsonFieldKind::number;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return JsonFieldKind::date;
    else {
        static_assert(std::is_same_v<T, JsonValue>, "no JSON field kind for this type");
        return JsonFieldKind::value;
    }
}

template <typename T>
T convert(const JsonScalarEvent& event)
{
    if constexpr (std::is_same_v<T, QString>)
        return event.string();
    else if constexpr (std::is_same_v<T, bool>)
        return event.boolean;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return event.integer();
    else if constexpr (std::is_same_v<T, Decimal>)
        return event.decimal();
    else if constexpr (std::is_same_v<T, double>)
        return event.number();
    else
        return event.date();
}

using Erased = void (*)();

} // namespace jsonfields

// The table of `Record`'s fields, built once (a function-local static) and
// shared by every decoder. Tables of nested records must outlive it.
template <typename Record>
class JsonFields final : public JsonTable {
public:
    JsonFields() = default;

    // `member` read from `key`: required, unless the member is a std::optional
    // (absent or null leaves it empty). Members are QString, bool,
    // std::int64_t, Decimal, double, QDateTime (seconds since 2001) or JsonValue
    // (any value but null, as a tree), or optionals of them.
    template <auto member>
    JsonFields& field(const QString& key)
    {
        using M = typename jsonfields::Member<decltype(member)>::Type;
        return memberField<member>(key, !jsonfields::Optional<M>::value);
    }

    // The same, optional though the member is not a std::optional: absent or
    // null leaves what a new Record holds.
    template <auto member>
    JsonFields& optionalField(const QString& key)
    {
        return memberField<member>(key, false);
    }

    // A nested object decoded with `table` into `member` (a std::optional for
    // an optional object), or a list of such objects (a std::vector, or a
    // std::optional of one for an optional list).
    template <auto member, typename Child>
    JsonFields& field(const QString& key, const JsonFields<Child>& table)
    {
        using M = typename jsonfields::Member<decltype(member)>::Type;
        using Inner = typename jsonfields::Optional<M>::Type;
        if constexpr (jsonfields::List<Inner>::value) {
            static_assert(std::is_same_v<typename jsonfields::List<Inner>::Element, Child>);
            JsonField f = named(key, JsonFieldKind::list, !jsonfields::Optional<M>::value);
            f.child = &table;
            f.openList = &openListMember<member>;
            f.append = &appendElement<Child>;
            f.clear = &clearMember<member>;
            add(std::move(f));
        } else {
            static_assert(std::is_same_v<typename jsonfields::Optional<M>::Type, Child>);
            JsonField f = named(key, JsonFieldKind::object, !jsonfields::Optional<M>::value);
            f.child = &table;
            f.take = &takeMember<member, Child>;
            f.clear = &clearMember<member>;
            add(std::move(f));
        }
        return *this;
    }

    // A value handed to `set` instead of stored in a member: T as above, or a
    // std::optional<T> for an optional key (a later null gives std::nullopt).
    template <typename T>
    JsonFields& field(const QString& key, void (*set)(Record&, T&&))
    {
        using Value = typename jsonfields::Optional<T>::Type;
        JsonField f = named(key, jsonfields::kindOf<Value>(), !jsonfields::Optional<T>::value);
        if constexpr (std::is_same_v<Value, JsonValue>)
            f.setValue = &setValueCustom<T>;
        else
            f.set = &setCustom<T, Value>;
        if constexpr (jsonfields::Optional<T>::value)
            f.clear = &clearCustom<T>;
        f.custom = reinterpret_cast<jsonfields::Erased>(set);
        add(std::move(f));
        return *this;
    }

    // A nested object decoded with `table`, then handed to `take`: T is Child,
    // or std::optional<Child> for an optional object (a later null gives std::nullopt).
    template <typename Child, typename T>
    JsonFields& object(const QString& key, const JsonFields<Child>& table, void (*take)(Record&, T&&))
    {
        static_assert(std::is_same_v<typename jsonfields::Optional<T>::Type, Child>);
        JsonField f = named(key, JsonFieldKind::object, !jsonfields::Optional<T>::value);
        f.child = &table;
        f.take = &takeCustom<Child, T>;
        if constexpr (jsonfields::Optional<T>::value)
            f.clear = &clearCustom<T>;
        f.custom = reinterpret_cast<jsonfields::Erased>(take);
        add(std::move(f));
        return *this;
    }

    // The same for an object that is only checked, not kept: it fails as
    // above, but its strings (in members, at any depth) are not read, so
    // `take` gets it with those left empty.
    template <typename Child, typename T>
    JsonFields& checkedObject(const QString& key, const JsonFields<Child>& table, void (*take)(Record&, T&&))
    {
        object(key, table, take);
        markCheckOnly();
        return *this;
    }

    void* make() const override { return new Record(); }
    void reset(void* record) const override { *static_cast<Record*>(record) = Record(); }
    void destroy(void* record) const override { delete static_cast<Record*>(record); }

private:
    static Record& of(void* record) { return *static_cast<Record*>(record); }
    static const Record& fresh()
    {
        static const Record record {};
        return record;
    }

    static JsonField named(const QString& key, JsonFieldKind kind, bool required)
    {
        JsonField f;
        f.key = key.toUtf8();
        f.name = key;
        f.kind = kind;
        f.required = required;
        return f;
    }
    template <auto member>
    JsonFields& memberField(const QString& key, bool required)
    {
        using M = typename jsonfields::Member<decltype(member)>::Type;
        using Value = typename jsonfields::Optional<M>::Type;
        JsonField f = named(key, jsonfields::kindOf<Value>(), required);
        if constexpr (std::is_same_v<Value, JsonValue>)
            f.setValue = &setValueMember<member>;
        else
            f.set = &setMember<member, Value>;
        f.clear = &clearMember<member>;
        add(std::move(f));
        return *this;
    }

    template <auto member, typename Value>
    static void setMember(void* record, const JsonScalarEvent& event)
    {
        of(record).*member = jsonfields::convert<Value>(event);
    }
    template <auto member>
    static void setValueMember(void* record, const JsonField&, JsonValue&& value)
    {
        of(record).*member = std::move(value);
    }
    template <auto member>
    static void clearMember(void* record, const JsonField&)
    {
        of(record).*member = fresh().*member;
    }
    template <auto member, typename Child>
    static void takeMember(void* record, const JsonField&, void* child)
    {
        of(record).*member = std::move(*static_cast<Child*>(child));
    }
    template <auto member>
    static void* openListMember(void* record)
    {
        auto& list = of(record).*member;
        if constexpr (jsonfields::Optional<std::remove_reference_t<decltype(list)>>::value) {
            list.emplace();
            return &*list;
        } else {
            list.clear();
            return &list;
        }
    }
    template <typename Element>
    static void* appendElement(void* list)
    {
        return &static_cast<std::vector<Element>*>(list)->emplace_back();
    }
    template <typename T, typename Value>
    static void setCustom(void* record, const JsonScalarEvent& event)
    {
        reinterpret_cast<void (*)(Record&, T &&)>(event.field.custom)(of(record), jsonfields::convert<Value>(event));
    }
    template <typename T>
    static void setValueCustom(void* record, const JsonField& field, JsonValue&& value)
    {
        reinterpret_cast<void (*)(Record&, T &&)>(field.custom)(of(record), T(std::move(value)));
    }
    template <typename T>
    static void clearCustom(void* record, const JsonField& field)
    {
        reinterpret_cast<void (*)(Record&, T &&)>(field.custom)(of(record), T());
    }
    template <typename Child, typename T>
    static void takeCustom(void* record, const JsonField& field, void* child)
    {
        reinterpret_cast<void (*)(Record&, T &&)>(field.custom)(of(record), T(std::move(*static_cast<Child*>(child))));
    }
};

// Fills records from events: each value given to it (a whole document, or
// each element of the list a parse hands over) is one record of a table,
// checked as its object ends. Records go where `append` puts them.
class JsonDecoder : public JsonEvents {
public:
    JsonDecoder(const JsonTable& table, void* records, void* (*append)(void* records));
    ~JsonDecoder() override;
    JsonDecoder(const JsonDecoder&) = delete;
    JsonDecoder& operator=(const JsonDecoder&) = delete;

    // Keys are renamed before they are matched (a service that spells them
    // another way); each distinct key is renamed once.
    void setRenameKey(std::function<QString(const QString&)> rename);

    // What failed in the values given so far, first failure first; the
    // decoder is ready for the next value.
    std::optional<QString> takeError();
    // Throws the failure of the values given so far as JsonError.
    void throwIfFailed();

    void null() override;
    void boolean(bool value) override;
    void number(std::string_view literal) override;
    void string(std::string_view utf8) override;
    void key(std::string_view utf8) override;
    void startObject() override;
    void endObject() override;
    void startArray() override;
    void endArray() override;

    // The text of a string event; short repeated texts share one QString.
    QString text(std::string_view utf8);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Gathers the records of the list a parse hands over as events
// (JsonReadOptions::events): each element is decoded with the table as it
// streams, checked as it ends, then given to `onRecord` with its place in the
// bytes. The first failing record fails the parse with JsonError once the root
// object ends, unless a later duplicate key replaces its list: as with a tree,
// the last of duplicate keys counts. Records after it are not handed over.
template <typename Record>
class JsonRecordDecoder final : public JsonDecoder {
public:
    using OnRecord = std::function<void(Record&, const JsonElementPlace&)>;
    explicit JsonRecordDecoder(const JsonFields<Record>& table, OnRecord onRecord = {})
        : JsonDecoder(table, &records, &append)
        , onRecord_(std::move(onRecord))
    {
    }

    void listBegin() override
    {
        records.clear();
        failure_.reset();
    }
    void elementEnd(const JsonElementPlace& place) override
    {
        if (std::optional<QString> error = takeError(); error && !failure_)
            failure_ = std::move(error);
        if (failure_)
            return;
        if (records.size() == records.capacity())
            records.reserve(jsonExpectedCount(records.size(), records.capacity(), place));
        if (onRecord_)
            onRecord_(records.back(), place);
    }
    void rootEnd() override
    {
        if (failure_)
            throw JsonError(*failure_);
    }

    std::vector<Record> records;

private:
    static void* append(void* list) { return &static_cast<std::vector<Record>*>(list)->emplace_back(); }
    OnRecord onRecord_;
    std::optional<QString> failure_; // the first of the list so far
};

// Decodes one `Record` from a tree (a single reply, a test), with the same
// checks and messages as from a parse. Throws JsonError.
template <typename Record>
Record decodeJson(const JsonValue& value, const JsonFields<Record>& table)
{
    Record record {};
    JsonDecoder decoder(table, &record, [](void* r) { return r; });
    replayJson(value, decoder);
    decoder.throwIfFailed();
    return record;
}

// The same from a document's bytes, with no tree.
template <typename Record>
Record decodeJson(const QByteArray& bytes, const JsonFields<Record>& table)
{
    Record record {};
    JsonDecoder decoder(table, &record, [](void* r) { return r; });
    parseJsonEvents(bytes, decoder);
    decoder.throwIfFailed();
    return record;
}

// Parses a document whose root object holds a long list under `listKey`,
// decoding its elements with `table` as they stream. Gives the rest of the
// document (the list left empty) and the records.
template <typename Record>
std::pair<JsonValue, std::vector<Record>> parseWithRecords(const QByteArray& bytes, const QString& listKey,
                                                           const JsonFields<Record>& table,
                                                           JsonReadOptions options = {})
{
    JsonRecordDecoder<Record> records(table);
    if (options.renameKey)
        records.setRenameKey(options.renameKey);
    options.listKey = listKey;
    options.events = &records;
    JsonValue rest = JsonValue::parse(bytes, options);
    return { std::move(rest), std::move(records.records) };
}

// A document whose root object holds a long list under `listKey` (a page of a
// service's list), decoded with its own `table`: the list's elements are
// decoded with `records` as they stream and go to the document's `list`.
template <typename Document, typename Record>
Document decodeWithRecords(const QByteArray& bytes, const JsonFields<Document>& table, const QString& listKey,
                           std::vector<Record> Document::*list, const JsonFields<Record>& records,
                           JsonReadOptions options = {})
{
    auto [rest, decoded] = parseWithRecords<Record>(bytes, listKey, records, std::move(options));
    Document document = decodeJson(rest, table);
    document.*list = std::move(decoded);
    return document;
}
