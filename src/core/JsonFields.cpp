/*
 * Decodes records straight from parse events using a stack of frames, one per open object or list;
 * each frame points at a table and at the record or list it fills. key() picks the top frame's
 * current field. Scalar events set that field, and containers push a frame. endContainer checks
 * the finished frame and hands its result to the parent. Nested objects are decoded into scratch
 * records kept per depth. Value fields are built as trees in captures, and containers with nowhere
 * to go are counted off in skipDepth. Field failures wait until their object ends, so the first
 * failing field in table order is the one reported.
 */
#include "core/JsonFields.h"

#include "JsonParser.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace JsonInternal;

namespace {

// What a value turned out to be.
using Found = JsonValue::Type;

// All numeric kinds and date accept a Number. value maps to Null only as a filler, because
// accepts() lets value fields take any type before typeOf is consulted.
JsonValue::Type typeOf(JsonFieldKind kind)
{
    switch (kind) {
    case JsonFieldKind::string:
        return Found::String;
    case JsonFieldKind::boolean:
        return Found::Bool;
    case JsonFieldKind::integer:
    case JsonFieldKind::decimal:
    case JsonFieldKind::number:
    case JsonFieldKind::date:
        return Found::Number;
    case JsonFieldKind::object:
        return Found::Object;
    case JsonFieldKind::list:
        return Found::Array;
    case JsonFieldKind::value:
        break;
    }
    return Found::Null;
}

bool accepts(JsonFieldKind kind, Found found)
{
    return kind == JsonFieldKind::value || typeOf(kind) == found;
}

QString wrongType(const JsonField& field, Found found)
{
    return wrongTypeMessage(field.name, found, typeOf(field.kind));
}

// Runs a conversion and rethrows any JsonError with a message built from the field's name and the
// original error, so each failed conversion names its field.
template <typename Convert>
auto converted(const JsonField& field, Convert convert)
{
    try {
        return convert();
    } catch (const JsonError& error) {
        throw JsonError(convertedMessage(field.name, error));
    }
}

// A number event as a value, for JsonValue's conversions; it reads the
// event's text in place, so it must not outlive the event.
JsonValue literal(std::string_view text)
{
    return JsonValue::numberLiteral(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
}

} // namespace

// ---- values of scalar events ----

QString JsonScalarEvent::string() const
{
    return decoder.text(text);
}

std::int64_t JsonScalarEvent::integer() const
{
    // Plain integers, the usual case, as JsonValue::toInteger reads them, without a copy.
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars must consume the whole literal. For "12" it returns 12. "1e3" stops at 'e', and
    // an out-of-range literal sets an error; both fall through to toInteger, which decides the
    // result and gives the message.
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end)
        return value;
    return converted(field, [&] { return literal(text).toInteger(); });
}

// The parser has checked a number's literal, and a tree's numbers were checked
// when made: decimals and dates read it in place; only a failure takes
// JsonValue's path, for its message.
Decimal JsonScalarEvent::decimal() const
{
    // fromString gives nothing when the literal does not fit a Decimal. Only then is a JsonValue
    // built, for its conversion and its message.
    if (std::optional<Decimal> value = Decimal::fromString(QByteArrayView(text.data(), qsizetype(text.size()))))
        return *value;
    return converted(field, [&] { return literal(text).toDecimal(); });
}

double JsonScalarEvent::number() const
{
    // In range, as JsonValue::toDouble reads it, without a copy; anything else takes its path.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc() && result.ptr == end)
        return value;
    return converted(field, [&] { return literal(text).toDouble(); });
}

QDateTime JsonScalarEvent::date() const
{
    // Dates always take the converted path, so their failures name the field.
    return converted(field, [&] { return dateFromLiteral(QByteArrayView(text.data(), qsizetype(text.size()))); });
}

// ---- tables ----

void JsonTable::add(JsonField field)
{
    // A field's index is its bit in 64-bit masks (required, buckets, the decoder's seen). The new
    // field's index is fields_.size(), so only indices 0 to 63 fit.
    if (fields_.size() >= 64)
        throw std::logic_error("A JSON table holds at most 64 fields.");
    if (field.required)
        requiredMask_ |= std::uint64_t(1) << fields_.size();
    // Fields whose keys land in the same bucket share it, each as its own bit, so find() tests
    // only those candidates.
    buckets_[bucketOf(std::string_view(field.key.constData(), std::size_t(field.key.size())))] |= std::uint64_t(1)
        << fields_.size();
    fields_.push_back(std::move(field));
}

std::size_t JsonTable::bucketOf(std::string_view key)
{
    if (key.empty())
        return 0;
    // Worked example for key "id": 2*7 + 'i'(105)*3 + 'd'(100) = 429, and 429 & 63 = 45. An empty
    // key goes to bucket 0.
    return (key.size() * 7 + std::size_t(static_cast<unsigned char>(key.front())) * 3
            + std::size_t(static_cast<unsigned char>(key.back())))
        & 63;
}

int JsonTable::find(std::string_view key, int hint) const
{
    const auto matches = [&](const JsonField& field) {
        return std::size_t(field.key.size()) == key.size()
            && std::memcmp(field.key.constData(), key.data(), key.size()) == 0;
    };
    // Records list their keys in the order of the table, mostly.
    if (hint >= 0 && std::size_t(hint) < fields_.size() && matches(fields_[std::size_t(hint)]))
        return hint;
    // Tries the bucket's set bits lowest first, clearing each with candidates & (candidates - 1).
    // For example, bucket 0b1010 tries field 1, then field 3.
    for (std::uint64_t candidates = buckets_[bucketOf(key)]; candidates != 0; candidates &= candidates - 1) {
        const int i = std::countr_zero(candidates);
        if (matches(fields_[std::size_t(i)]))
            return i;
    }
    return -1;
}

// ---- decoder ----

struct JsonDecoder::State {
    struct Frame {
        const JsonTable* table = nullptr; // an object's, or a list's elements'
        void* target = nullptr; // the record, or the list
        const JsonField* list = nullptr; // a list's field; none for the decoder's own list
        bool isList = false;
        bool checkOnly = false; // inside an object only checked: strings in members are not read
        int current = -1; // the field of the last key, -1 for an unknown key
        int last = -1; // the last field matched
        std::uint64_t seen = 0; // fields present and not null
        std::vector<std::pair<int, QString>> pending; // failed fields, not yet reported
        std::optional<QString> error; // a list's first failed element
    };
    // Where a nested object of one table is decoded before it is handed over.
    struct Scratch {
        std::size_t depth;
        const JsonTable* table;
        void* record;
    };
    // A value field's value, built as a tree.
    struct Capture {
        JsonValue value;
        QString key; // its key in the enclosing captured object
    };

    // Frame 0 is the root list: each top-level object becomes a record made by rootAppend. depth
    // starts at 1 so that top() is this frame.
    State(const JsonTable& rootTable, void* rootRecords, void* (*rootAppend)(void*))
        : append(rootAppend)
    {
        frames.resize(1);
        frames[0].isList = true;
        frames[0].table = &rootTable;
        frames[0].target = rootRecords;
    }
    // Scratch records are owned here and freed only with the State.
    ~State()
    {
        for (const Scratch& s : scratch)
            s.table->destroy(s.record);
    }

    Frame& top() { return frames[depth - 1]; }
    // Frames above depth are reused rather than erased, so push resets every member; a slot may
    // still hold an earlier frame's state.
    Frame& push()
    {
        if (depth == frames.size())
            frames.emplace_back();
        Frame& frame = frames[depth++];
        frame.table = nullptr;
        frame.target = nullptr;
        frame.list = nullptr;
        frame.isList = false;
        frame.checkOnly = false;
        frame.current = frame.last = -1;
        frame.seen = 0;
        frame.pending.clear();
        frame.error.reset();
        return frame;
    }
    // Keeps one scratch record per depth and table. A later object at the same depth, such as the
    // next sibling, resets that record and reuses it instead of allocating; take() has already
    // moved the earlier result out. A deeper object of the same table gets its own record.
    void* scratchFor(const JsonTable* table)
    {
        for (const Scratch& s : scratch) {
            if (s.depth == depth && s.table == table) {
                table->reset(s.record);
                return s.record;
            }
        }
        scratch.push_back({ depth, table, table->make() });
        return scratch.back().record;
    }

    static std::uint64_t bit(int field) { return std::uint64_t(1) << field; }
    // A good value under a later duplicate key drops the failure held from an earlier one, so the
    // last of duplicate keys counts.
    void present(Frame& frame, int field)
    {
        frame.seen |= bit(field);
        if (!frame.pending.empty())
            forget(frame, field);
    }
    // Clearing the bit makes a required field that was later set to null count as missing.
    void absent(Frame& frame, int field)
    {
        frame.seen &= ~bit(field);
        if (!frame.pending.empty())
            forget(frame, field);
    }
    // Marking the field seen makes a failed required field report its own failure rather than
    // "missing". A repeated failure replaces the earlier message but keeps its place in pending.
    void failed(Frame& frame, int field, QString message)
    {
        frame.seen |= bit(field);
        for (auto& [at, text] : frame.pending) {
            if (at == field) {
                text = std::move(message);
                return;
            }
        }
        frame.pending.emplace_back(field, std::move(message));
    }
    static void forget(Frame& frame, int field)
    {
        std::erase_if(frame.pending, [field](const auto& entry) { return entry.first == field; });
    }
    // Only the first failed element of a list is kept; later ones are dropped.
    static void elementFailed(Frame& list, QString message)
    {
        if (!list.error)
            list.error = std::move(message);
    }
    // The first failing field in the table's order, as JsonObjectReader reads them.
    static std::optional<QString> check(const Frame& frame)
    {
        const std::uint64_t required = frame.table->requiredMask();
        // The fast path covers an object with no failures and all required fields seen.
        if (frame.pending.empty() && (frame.seen & required) == required)
            return std::nullopt;
        const std::vector<JsonField>& fields = frame.table->fields();
        // Walks fields in table order, so the lowest index wins. For example, a pending failure on
        // field 3 with required field 1 missing reports field 1 as missing.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            for (const auto& [at, message] : frame.pending) {
                if (at == int(i))
                    return message;
            }
            if (fields[i].required && !(frame.seen & bit(int(i))))
                return missingKeyMessage(fields[i].name);
        }
        return std::nullopt;
    }

    JsonValue scalarValue(JsonDecoder& decoder, Found found, std::string_view text, bool boolean)
    {
        switch (found) {
        case Found::Bool:
            return JsonValue(boolean);
        case Found::Number:
            // Copies the text, because this value outlives the event, unlike the one literal()
            // makes.
            return JsonValue::numberLiteral(QByteArray(text.data(), qsizetype(text.size())));
        case Found::String:
            return JsonValue(decoder.text(text));
        default:
            return JsonValue();
        }
    }
    // Inside a captured object, the member's key is whatever key() last stored in captureKey.
    void addCaptured(JsonValue value)
    {
        JsonValue& into = captures.back().value;
        if (into.isObject())
            into.objectMembers().emplace_back(captureKey, std::move(value));
        else
            into.arrayItems().push_back(std::move(value));
    }
    // A value field of the top frame has its value.
    void deliver(JsonValue value)
    {
        Frame& frame = top();
        const JsonField& field = frame.table->fields()[std::size_t(frame.current)];
        // setValue may throw, for example when a custom setter converts the tree. The failure is
        // then held like any other field failure.
        try {
            field.setValue(frame.target, field, std::move(value));
            present(frame, frame.current);
        } catch (const JsonError& error) {
            failed(frame, frame.current, QString::fromUtf8(error.what()));
        }
    }

    // ---- events ----

    void scalar(JsonDecoder& decoder, Found found, std::string_view text, bool boolean)
    {
        // A value inside a skipped container sends nothing anywhere.
        if (skipDepth > 0)
            return;
        if (!captures.empty()) {
            addCaptured(scalarValue(decoder, found, text, boolean));
            return;
        }
        Frame& frame = top();
        // A scalar where a record is expected fails that element, and the list goes on.
        if (frame.isList) {
            elementFailed(frame, notAnObjectMessage());
            return;
        }
        // An unknown key asked to skip its value, but events may still arrive; they are ignored
        // here.
        if (frame.current < 0)
            return;
        const int at = frame.current;
        const JsonField& field = frame.table->fields()[std::size_t(at)];
        // Null counts as absent, and the member is cleared, so a required field that is null
        // reports "missing".
        if (found == Found::Null) {
            absent(frame, at);
            if (field.clear)
                field.clear(frame.target, field);
            return;
        }
        if (field.kind == JsonFieldKind::value) {
            deliver(scalarValue(decoder, found, text, boolean));
            return;
        }
        if (!accepts(field.kind, found)) {
            failed(frame, at, wrongType(field, found));
            return;
        }
        // In check-only objects, plain string members are only marked present; their text is never
        // decoded.
        if (frame.checkOnly && field.kind == JsonFieldKind::string && !field.custom) {
            present(frame, at);
            return;
        }
        try {
            field.set(frame.target, JsonScalarEvent { text, boolean, decoder, field });
            present(frame, at);
        } catch (const JsonError& error) {
            failed(frame, at, QString::fromUtf8(error.what()));
        }
    }

    void startContainer(bool object)
    {
        if (skipDepth > 0) {
            ++skipDepth;
            return;
        }
        Frame& frame = top();
        const JsonField* field = !frame.isList && frame.current >= 0
            ? &frame.table->fields()[std::size_t(frame.current)]
            : nullptr;
        // A value field, or any container inside a capture, starts a new tree. The capture stores
        // captureKey now, because keys inside the tree will overwrite it.
        if (!captures.empty() || (field && field->kind == JsonFieldKind::value)) {
            captures.push_back({ object ? JsonValue::object() : JsonValue::array(), captureKey });
            return;
        }
        if (frame.isList) {
            if (!object) {
                elementFailed(frame, notAnObjectMessage());
                ++skipDepth;
                return;
            }
            const JsonTable* table = frame.table;
            const bool checkOnly = frame.checkOnly;
            // A list field appends through its own field; frame 0 has no field and uses the
            // decoder's append.
            void* record = frame.list ? frame.list->append(frame.target) : append(frame.target);
            Frame& child = push();
            child.table = table;
            child.target = record;
            child.checkOnly = checkOnly;
            return;
        }
        if (!field) {
            ++skipDepth;
            return;
        }
        // Check-only passes down to every nested object and list.
        const bool checkOnly = frame.checkOnly || field->checkOnly;
        if (object && field->kind == JsonFieldKind::object) {
            void* record = scratchFor(field->child);
            Frame& child = push();
            child.table = field->child;
            child.target = record;
            child.checkOnly = checkOnly;
            return;
        }
        if (!object && field->kind == JsonFieldKind::list) {
            // openList empties the member, and its elements are then appended into it directly, so
            // the list needs no take() when it ends.
            void* list = field->openList(frame.target);
            Frame& child = push();
            child.isList = true;
            child.list = field;
            child.table = field->child;
            child.target = list;
            child.checkOnly = checkOnly;
            return;
        }
        // A container of the wrong type fails the field, and its contents are skipped.
        failed(frame, frame.current, wrongType(*field, object ? Found::Object : Found::Array));
        ++skipDepth;
    }

    void endContainer()
    {
        if (skipDepth > 0) {
            --skipDepth;
            return;
        }
        if (!captures.empty()) {
            // When the outermost capture closes, its tree goes to the field. An inner capture is
            // added to its parent under the key it was opened with, which is restored into
            // captureKey.
            Capture done = std::move(captures.back());
            captures.pop_back();
            if (captures.empty()) {
                deliver(std::move(done.value));
            } else {
                captureKey = std::move(done.key);
                addCaptured(std::move(done.value));
            }
            return;
        }
        Frame& frame = top();
        // A list reports its first failed element; an object reports its first failing field.
        std::optional<QString> error = frame.isList ? std::move(frame.error) : check(frame);
        void* target = frame.target;
        const bool wasList = frame.isList;
        --depth;
        Frame& parent = top();
        if (parent.isList) {
            if (error)
                elementFailed(parent, std::move(*error));
            return;
        }
        const int at = parent.current;
        if (error) {
            failed(parent, at, std::move(*error));
            return;
        }
        const JsonField& field = parent.table->fields()[std::size_t(at)];
        // Only an object's scratch record is handed over; a list was already filled in place.
        if (!wasList)
            field.take(parent.target, field, target);
        present(parent, at);
    }

    void* (*append)(void*);
    std::vector<Frame> frames;
    std::size_t depth = 1;
    std::vector<Scratch> scratch;
    int skipDepth = 0; // containers open under an unknown key or of the wrong type
    std::vector<Capture> captures;
    QString captureKey;
    SharedStrings strings;
    std::function<QString(const QString&)> rename;
    // Looked up by the key's bytes as the parser gives them, without a copy.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };
    // Maps a key's original bytes to its renamed UTF-8. The transparent hash and std::equal_to<>
    // let find() take the string_view without building a std::string.
    std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> renamed;
};

JsonDecoder::JsonDecoder(const JsonTable& table, void* records, void* (*append)(void* records))
    : state_(std::make_unique<State>(table, records, append))
{
}

JsonDecoder::~JsonDecoder() = default;

void JsonDecoder::setRenameKey(std::function<QString(const QString&)> rename)
{
    state_->rename = std::move(rename);
    // Cached names came from the previous function, so they are dropped.
    state_->renamed.clear();
}

std::optional<QString> JsonDecoder::takeError()
{
    // The root frame's error is the first failed top-level value. Taking it resets it for the next
    // value.
    return std::exchange(state_->frames[0].error, std::nullopt);
}

void JsonDecoder::throwIfFailed()
{
    if (std::optional<QString> error = takeError())
        throw JsonError(*error);
}

QString JsonDecoder::text(std::string_view utf8)
{
    // Texts found in SharedStrings return the shared QString; all others are decoded afresh.
    if (const QString* shared = state_->strings.find(utf8.data(), utf8.size()))
        return *shared;
    return JsonInternal::textFromUtf8(utf8.data(), utf8.size());
}

void JsonDecoder::null()
{
    state_->scalar(*this, Found::Null, {}, false);
}

void JsonDecoder::boolean(bool value)
{
    state_->scalar(*this, Found::Bool, {}, value);
}

void JsonDecoder::number(std::string_view literal)
{
    state_->scalar(*this, Found::Number, literal, false);
}

void JsonDecoder::string(std::string_view utf8)
{
    state_->scalar(*this, Found::String, utf8, false);
}

void JsonDecoder::key(std::string_view utf8)
{
    State& s = *state_;
    if (s.skipDepth > 0)
        return;
    if (!s.captures.empty()) {
        // Inside a capture the key is only remembered, for addCaptured or for the next capture
        // opened.
        s.captureKey = JsonInternal::textFromUtf8(utf8.data(), utf8.size());
        return;
    }
    if (s.rename) {
        auto found = s.renamed.find(utf8);
        if (found == s.renamed.end()) {
            const QString name = s.rename(JsonInternal::textFromUtf8(utf8.data(), utf8.size()));
            found = s.renamed.emplace(std::string(utf8), name.toStdString()).first;
        }
        // utf8 now points into the map's stored string; references to unordered_map elements stay
        // valid when later inserts rehash.
        utf8 = found->second;
    }
    State::Frame& frame = s.top();
    frame.current = frame.table->find(utf8, frame.last + 1);
    if (frame.current >= 0)
        frame.last = frame.current;
    else
        skipValue();
}

void JsonDecoder::startObject()
{
    state_->startContainer(true);
}

void JsonDecoder::endObject()
{
    state_->endContainer();
}

void JsonDecoder::startArray()
{
    state_->startContainer(false);
}

void JsonDecoder::endArray()
{
    state_->endContainer();
}
