#pragma once

#include "core/Json.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers shared by the fuzz targets. A broken property aborts, which libFuzzer
// reports with the input that broke it.

namespace fuzz {

inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Same type, same number literals, same strings, same members in the same order.
inline bool sameJson(const JsonValue& a, const JsonValue& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JsonValue::Type::Null:
        return true;
    case JsonValue::Type::Bool:
        return a.boolValue() == b.boolValue();
    case JsonValue::Type::Number:
        return a.numberText() == b.numberText();
    case JsonValue::Type::String:
        return a.stringValue() == b.stringValue();
    case JsonValue::Type::Array: {
        const JsonValue::Array& x = a.arrayItems();
        const JsonValue::Array& y = b.arrayItems();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameJson(x[i], y[i]))
                return false;
        }
        return true;
    }
    case JsonValue::Type::Object: {
        const JsonValue::Object& x = a.objectMembers();
        const JsonValue::Object& y = b.objectMembers();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].first != y[i].first || !sameJson(x[i].second, y[i].second))
                return false;
        }
        return true;
    }
    }
    return false;
}

// A decoder of whole documents: tries `decode` on the input and on the input
// written back by our own encoder; both must agree on whether it decodes. The
// decoder may refuse only with `Error`: anything else escapes and aborts.
template <typename Error = JsonError, typename Decode>
void decodesAlikeWhenRewritten(const QByteArray& input, Decode decode)
{
    JsonValue document;
    try {
        document = JsonValue::parse(input);
    } catch (const JsonError&) {
        return;
    }
    const JsonValue rewritten = JsonValue::parse(document.toJson());
    bool first = true;
    bool second = true;
    try {
        decode(document);
    } catch (const Error&) {
        first = false;
    }
    try {
        decode(rewritten);
    } catch (const Error&) {
        second = false;
    }
    require(first == second, "a reply decodes alike after being written back");
}

// A reply of one of several kinds: the first byte picks the kind, the rest is its body.
template <typename Decode>
void replyOfKind(const std::uint8_t* data, std::size_t size, Decode decode)
{
    if (size == 0)
        return;
    decodesAlikeWhenRewritten(bytes(data + 1, size - 1),
                              [kind = data[0], decode](const JsonValue& body) { decode(kind, body); });
}

// A stored document (`Snapshot::decode`, `encode`): what decodes encodes to
// bytes that decode and encode to the same bytes again.
template <typename Snapshot>
void storedDocumentRoundTrips(const std::uint8_t* data, std::size_t size)
{
    Snapshot snapshot;
    try {
        snapshot = Snapshot::decode(bytes(data, size));
    } catch (const JsonError&) {
        return;
    }
    const QByteArray encoded = snapshot.encode();
    require(Snapshot::decode(encoded).encode() == encoded, "decode -> encode -> decode gives the same document");
}

} // namespace fuzz
