// The history file: the load in slices and a parse of the whole document
// refuse the same documents and read the same history from the others; the
// document a load writes back (its sales as the bytes they were read from)
// reads as the same history as the records encoded afresh; and a decoded
// history encodes to bytes that decode and encode to the same bytes again.
#include "FuzzCheck.h"

#include "ledger/HistoryRecords.h"

#include <QDeadlineTimer>

#include <optional>

namespace {

// The load as the application does it, one sale per step, with the sales as read.
struct Loaded {
    HistorySnapshot history;
    HistorySnapshot::Decoding::SalesAsRead salesAsRead;
};

std::optional<Loaded> loadInSlices(const QByteArray& bytes)
{
    try {
        HistorySnapshot::Decoding decoding(bytes);
        while (!decoding.decodeUntil(QDeadlineTimer(0))) { }
        Loaded loaded;
        loaded.history = decoding.take();
        loaded.salesAsRead = decoding.takeSalesAsRead();
        return loaded;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<HistorySnapshot> loadWhole(const QByteArray& bytes)
{
    try {
        return HistorySnapshot::fromJson(JsonValue::parse(bytes));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// Every record in full, as it writes itself. A loaded sale reads its receipt
// order again from the bytes it kept: that must work for every sale that loaded.
JsonValue recordsOf(const HistorySnapshot& history)
{
    try {
        return history.toJson();
    } catch (const JsonError&) {
        fuzz::require(false, "a loaded sale's receipt order reads again from its kept bytes");
    }
    return {};
}

void requireSame(const HistorySnapshot& a, const HistorySnapshot& b, const char* what)
{
    fuzz::require(fuzz::sameJson(recordsOf(a), recordsOf(b)), what);
}

// The document the first save after a load writes: loaded sales as the bytes
// they were read from, everything else encoded.
QByteArray writtenBack(Loaded& loaded)
{
    EncodedHistory encoded = EncodedHistory::from(loaded.history);
    if (loaded.salesAsRead.sales.size() == loaded.history.sales.size()) {
        encoded.sales = std::move(loaded.salesAsRead.sales);
        encoded.source = std::move(loaded.salesAsRead.source);
    }
    return encoded.document();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    std::optional<Loaded> sliced = loadInSlices(input);
    const std::optional<HistorySnapshot> whole = loadWhole(input);
    fuzz::require(sliced.has_value() == whole.has_value(), "the sliced and the whole load refuse the same documents");
    if (!sliced)
        return 0;
    requireSame(sliced->history, *whole, "the sliced and the whole load read the same history");

    const QByteArray fresh = sliced->history.encode();
    const QByteArray reused = writtenBack(*sliced);
    const std::optional<Loaded> fromFresh = loadInSlices(fresh);
    const std::optional<Loaded> fromReused = loadInSlices(reused);
    fuzz::require(fromFresh && fromReused, "a history written back after a load loads again");
    requireSame(fromReused->history, fromFresh->history,
                "the history written back with the bytes it was read from reads as one encoded afresh");
    fuzz::storedDocumentRoundTrips<HistorySnapshot>(data, size);
    return 0;
}
