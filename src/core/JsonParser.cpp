#include "JsonParser.h"

#include <algorithm>

namespace JsonInternal {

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

// JSON allows raw control bytes only as the whitespace between tokens. RapidJSON
// refuses the others byte by byte, but its SSE2 string scan compares with 0x19
// and lets 0x1A-0x1F through: whether a string holding one was accepted hung on
// where it fell in a 16-byte block, so a sale read from a file could fail to
// parse again from a copy. After an accepted parse any such byte lies in a string.
void refuseControlBytes(const char* data, std::size_t size, std::size_t offset)
{
    const auto refused = [](unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
    // A block whose smallest byte is not a control byte is clean; the compiler
    // finds that minimum in wide steps. Only blocks with whitespace or worse
    // are looked at byte by byte.
    constexpr std::size_t block = 64;
    for (std::size_t start = 0; start < size; start += block) {
        const std::size_t end = std::min(size, start + block);
        unsigned char least = 0xFF;
        for (std::size_t i = start; i < end; ++i)
            least = std::min(least, static_cast<unsigned char>(data[i]));
        if (least >= 0x20)
            continue;
        for (std::size_t i = start; i < end; ++i) {
            if (refused(static_cast<unsigned char>(data[i]))) {
                throw JsonError(
                    QStringLiteral("The JSON document is not valid: %1 (at byte %2).")
                        .arg(QString::fromUtf8(rapidjson::GetParseError_En(rapidjson::kParseErrorStringEscapeInvalid)))
                        .arg(offset + i));
            }
        }
    }
}

} // namespace JsonInternal

using namespace JsonInternal;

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
    // Recursive descent (RapidJSON's default) is its fastest mode; the handler
    // bounds the recursion by refusing containers past maxDepth.
    constexpr unsigned baseFlags = rapidjson::kParseNumbersAsStringsFlag;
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
    refuseControlBytes(bytes.constData(), std::size_t(bytes.size()), 0);
    return builder.take();
}
