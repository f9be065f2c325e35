#pragma once

#include "JsonValue.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>

class JsonEvents;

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
    // Instead of `list`: the list's elements go to `events` as parse events,
    // never built. With no `listKey`, the whole document does (parse gives null).
    JsonEvents* events = nullptr;
    // Applied to every object key as it is read.
    std::function<QString(const QString&)> renameKey;
    // Keys (after renaming) of the members to build, at any depth; every other
    // member is still checked as JSON, then left out. Empty: every member.
    QSet<QString> keep;
};
