/*
 * Turns a JsonValue tree into compact UTF-8 JSON text. toJson owns one output buffer, and write
 * walks the tree recursively, appending to that buffer. Numbers go out as their stored literal
 * text, so their exact digits are kept. Strings are escaped either from UTF-16 by writeString or,
 * when a string still holds its parsed UTF-8 bytes, straight from those bytes by writeUtf8String.
 * Object members are written in their stored order, with no whitespace between tokens.
 */
#include "JsonInternal.h"
#include "JsonValue.h"

#include <QByteArray>
#include <QStringView>

// Serialisation: compact UTF-8 text.

using JsonInternal::textFromUtf8;

namespace {

void writeString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p < end) {
        // Runs of plain ASCII are the common case.
        const char16_t* run = p;
        // The run stops at the first unit that needs an escape or is not ASCII.
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p > run) {
            const qsizetype n = p - run;
            const qsizetype at = out.size();
            // Every unit in the run is below 0x80, so narrowing each one to a char keeps its
            // value.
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
        // The whole non-ASCII run is converted at once, so the two halves of a surrogate pair stay
        // together and become one four-byte sequence.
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
        // The text is checked only once a byte at or above 0x80 turns up, so text that is all
        // ASCII skips the check. The check covers the whole text, because p has not moved yet.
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
        // Bytes at or above 0x80 are copied as they are, since the text was checked above as valid
        // UTF-8.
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
        // The view avoids a copy; the literal goes out exactly as stored, so "-0.20" stays
        // "-0.20".
        out.append(value.numberView());
        break;
    case JsonValue::Type::String:
        // textOf gives the parsed UTF-8 form while the string still has one; otherwise the QString
        // is escaped.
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
            // Keys always go through the UTF-16 path.
            writeString(out, key);
            out.append(':');
            write(out, item);
        }
        out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray JsonValue::toJson() const
{
    QByteArray out;
    // The reserve spares small documents any regrowth while the tree is written.
    out.reserve(4096);
    write(out, *this);
    // Callers keep small encodings by the hundred thousand (one per stored
    // record): they hold only what they use.
    if (out.size() < out.capacity() / 2)
        out.squeeze();
    return out;
}
