// The JSON layer: any bytes either fail with JsonError or parse to a document
// that our writer puts back into text that reads to the same document and
// writes the same text again.
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    JsonValue document;
    try {
        document = JsonValue::parse(input);
    } catch (const JsonError&) {
        // Raw data without a NUL of its own must be refused the same way.
        try {
            JsonValue::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
        } catch (const JsonError&) {
            return 0;
        }
        fuzz::require(false, "raw and copied input parse alike");
    }
    const JsonValue raw = JsonValue::parse(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzz::require(fuzz::sameJson(document, raw), "raw and copied input parse alike");

    const QByteArray text = document.toJson();
    const JsonValue again = JsonValue::parse(text);
    fuzz::require(fuzz::sameJson(document, again), "decode -> encode -> decode gives the same document");
    fuzz::require(again.toJson() == text, "writing is stable");
    // A copy is deep and writes the same.
    const JsonValue copy = document;
    fuzz::require(copy.toJson() == text, "a copy writes the same text");
    return 0;
}
