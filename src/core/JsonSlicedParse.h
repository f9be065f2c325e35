#pragma once

#include "JsonReadOptions.h"
#include "JsonValue.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <memory>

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
