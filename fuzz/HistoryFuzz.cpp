// The history file: a document that decodes encodes to bytes that decode to
// the same history (encoded alike), and the record-by-record writer agrees.
#include "FuzzCheck.h"

#include "ledger/HistoryRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HistorySnapshot history;
    try {
        history = HistorySnapshot::decode(fuzz::bytes(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    const QByteArray encoded = history.encode();
    const HistorySnapshot again = HistorySnapshot::decode(encoded);
    fuzz::require(again.encode() == encoded, "decode -> encode -> decode gives the same history");
    fuzz::require(EncodedHistory::from(history).document() == encoded, "both writers give the same bytes");
    return 0;
}
