#pragma once

#include "JsonReadOptions.h"
#include "JsonValue.h"

#include <QByteArray>

#include <string_view>
#include <utility>

// Takes a document's parse events in order, as a SAX reader gives them, so a
// decoder can fill its records without a tree. Strings and keys come as UTF-8
// with escapes resolved, numbers as their literal text; both are valid only
// during the call. Throwing (JsonError) stops the parse and reaches its caller.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void number(std::string_view literal) = 0;
    virtual void string(std::string_view utf8) = 0;
    virtual void key(std::string_view utf8) = 0;
    virtual void startObject() = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;

    // When a parse hands over the elements of one list (JsonReadOptions::events):
    // the list starts (again, for a later duplicate key), an element has
    // ended, lying at `place`, and the root object has ended, so no later key
    // can replace the list. A whole document given as events is one element.
    virtual void listBegin() { }
    virtual void elementEnd(const JsonElementPlace& place) { (void)place; }
    virtual void rootEnd() { }

    // For what drives the events: whether key() asked to skip the key's value
    // (clears the request).
    bool takeSkipRequest() { return std::exchange(skipRequested_, false); }

protected:
    // Called from key(): the key's value is not wanted, so it may come without
    // events (the parser still checks it). A decoder must still cope with
    // getting them.
    void skipValue() { skipRequested_ = true; }

private:
    bool skipRequested_ = false;
};

// Gives `events` what parsing the text of `value` would give (no listBegin or
// elementEnd), less the values skipped.
void replayJson(const JsonValue& value, JsonEvents& events);

// Parses a whole document into `events`, with JsonValue::parse's checks and
// messages; throws JsonError.
void parseJsonEvents(const QByteArray& bytes, JsonEvents& events);
