// The history file: a document that decodes encodes to bytes that decode to
// the same history, and the record-by-record writer gives the same bytes.
#include "FuzzCheck.h"

#include "ledger/HistoryRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::storedDocumentRoundTrips<HistorySnapshot>(data, size);
    try {
        const HistorySnapshot history = HistorySnapshot::decode(fuzz::bytes(data, size));
        fuzz::require(EncodedHistory::from(history).document() == history.encode(), "both writers give the same bytes");
    } catch (const JsonError&) {
    }
    return 0;
}
