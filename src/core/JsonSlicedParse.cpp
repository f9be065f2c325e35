/*
 * Walks the root object of a document by hand, a member or list element per step, and hands each
 * complete value to RapidJSON as a separate piece whose events go into the shared Builder. This
 * lets the parse stop between list elements and pick up again on the next call. State keeps the
 * bytes, the stream position and the step reached. parseUntil calls advance until the document
 * ends, or until the deadline has passed after an element; take then gives the built value. A root
 * that is not an object skips the walk and goes through JsonValue::parse.
 */
#include "JsonSlicedParse.h"

#include "JsonParser.h"

using namespace JsonInternal;

namespace {

// The key of a root member, read as a JSON string: goes to the builder like a key.
class KeyReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, KeyReader> {
public:
    explicit KeyReader(Builder& builder)
        : builder_(builder)
    {
    }
    // Any value other than a string ends up here and stops the parse with an error, so a key such
    // as 12 or {} is refused.
    bool Default() { return false; }
    // Under kParseNumbersAsStringsFlag numbers arrive here, so a numeric key is refused as well.
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* str, rapidjson::SizeType length, bool copy)
    {
        // The key is kept so isListKey can look at it. textFromUtf8 keeps a leading U+FEFF as part
        // of the key.
        key = textFromUtf8(str, length);
        return builder_.Key(str, length, copy);
    }
    QString key;

private:
    Builder& builder_;
};

} // namespace

struct JsonSlicedParse::State {
    // Each piece is one complete value; the parser stops right after it. The
    // builder bounds the parser's recursion (see maxDepth).
    static constexpr unsigned pieceFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;

    // whole means the root is not an object and the first parseUntil call parses it in one go.
    // done is set at the end of the document or after any exception.
    enum class Step { whole, open, firstMember, member, afterMember, firstElement, element, afterElement, end, done };

    State(const QByteArray& input, JsonReadOptions readOptions)
        : bytes(paddedForScan(input))
        , options(std::move(readOptions))
        , builder(options)
        , stream(bytes.constData())
    {
        // The builder reads the position through this callback, which captures `this`; State lives
        // behind a unique_ptr, so its address stays fixed. builder and stream rely on bytes and
        // options being built first, which their declaration order below ensures.
        builder.setSource(bytes.constData(), std::size_t(bytes.size()), [this] { return stream.Tell(); });
        // A root that is not an object goes through the whole-document parse.
        skipSpace();
        // Only the first significant byte decides. Anything else, an empty document included,
        // stays on Step::whole, and JsonValue::parse reports it.
        if (stream.Peek() == '{')
            step = Step::open;
    }

    void skipSpace()
    {
        // Only JSON's four whitespace bytes are skipped; any other byte, NUL included, stops the
        // loop.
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
    // checking the UTF-8 and the control bytes of each piece checks the whole
    // document, a slice at a time. A NUL ends RapidJSON's input: what follows is an error here too.
    template <typename Handler>
    void parsePiece(Handler& handler)
    {
        const std::size_t start = stream.Tell();
        // kParseStopWhenDoneFlag stops right after one value and leaves the stream on the next
        // byte for advance.
        const rapidjson::ParseResult result = reader.Parse<pieceFlags>(stream, handler);
        throwIfFailed(builder, result);
        // The parse flags do not validate encoding, so the piece's bytes are checked here. The
        // error names the piece's first byte, because the bad byte's own offset is not known.
        if (!QByteArrayView(bytes.constData() + start, qsizetype(stream.Tell() - start)).isValidUtf8()) {
            throw JsonError(
                QStringLiteral("The JSON document is not valid: %1 (around byte %2).")
                    .arg(QString::fromUtf8(rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding)))
                    .arg(start));
        }
        refuseControlBytes(bytes.constData() + start, stream.Tell() - start, start);
    }
    void check(bool accepted)
    {
        // A false return means the builder refused the event; it is handed to throwIfFailed as a
        // termination at the current byte.
        if (!accepted)
            throwIfFailed(builder, rapidjson::ParseResult(rapidjson::kParseErrorTermination, stream.Tell()));
    }
    bool isListKey(const QString& key) const
    {
        // The key was read raw, so the rename is applied here too. A list filtered out by keep, or
        // one with neither a list nor an events receiver, is parsed whole like any other member.
        const QString name = options.renameKey ? options.renameKey(key) : key;
        return (options.list || options.events) && name == options.listKey
            && (options.keep.isEmpty() || options.keep.contains(name));
    }

    // One step through the root object: a key and its value, one list element, a separator or the end.
    void advance()
    {
        // Whitespace is skipped before every token, so each case below sees a significant byte.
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
            // Step::firstMember falls through only on a byte other than '}', so '{,' or '{1' fails
            // as a missing name.
            if (stream.Peek() != '"')
                fail(rapidjson::kParseErrorObjectMissName);
            KeyReader key(builder);
            parsePiece(key);
            skipSpace();
            if (stream.Peek() != ':')
                fail(rapidjson::kParseErrorObjectMissColon);
            stream.Take();
            skipSpace();
            // Only an array value is streamed; a listKey member that holds an object or a scalar
            // goes through parsePiece below. The key has already reached the builder through
            // KeyReader, so StartArray opens that member's value.
            if (stream.Peek() == '[' && isListKey(key.key)) {
                stream.Take();
                check(builder.StartArray());
                elements = 0;
                step = Step::firstElement;
                return;
            }
            // The whole member value, however large, is one piece, so no deadline check falls
            // inside it.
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
        // An empty list is closed at once, without any piece.
        case Step::firstElement:
            if (stream.Peek() == ']') {
                endList();
                return;
            }
            [[fallthrough]];
        case Step::element:
            // Each element is its own piece, parsed while the builder has the list open. elements
            // counts them for EndArray.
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
            // After the closing brace only whitespace may follow, so '{} x' fails as a second
            // root.
            if (stream.Peek() != '\0')
                fail(rapidjson::kParseErrorDocumentRootNotSingular);
            // A NUL short of bytes.size() is a NUL byte inside the document, not its end, so it is
            // refused.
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
        // The finished list counts as one root member for EndObject.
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
        // The whole-document path finishes within this one call, whatever the deadline.
        if (state.step == State::Step::whole) {
            state.result = JsonValue::parse(state.bytes, state.options);
            state.step = State::Step::done;
        }
        while (state.step != State::Step::done) {
            state.advance();
            // The deadline is checked only after a list element. The other root members, and any
            // document without a streamed list, are parsed within one call.
            if (state.step == State::Step::afterElement && deadline.hasExpired())
                return false;
        }
    } catch (...) {
        // A later call then returns true without reading on. result is set only at a successful
        // end, so take gives a default JsonValue.
        state.step = State::Step::done;
        throw;
    }
    return true;
}

JsonValue JsonSlicedParse::take()
{
    // Moves the value out, so only the first call after completion gets the document.
    return std::move(state_->result);
}
