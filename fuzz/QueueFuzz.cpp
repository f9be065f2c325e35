// The pending-receipt queue file: a document that decodes encodes to bytes that
// decode to the same queue.
#include "FuzzCheck.h"

#include "receipts/roll/ReceiptNotification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PendingSnapshot queue;
    try {
        queue = PendingSnapshot::decode(fuzz::bytes(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    const QByteArray encoded = queue.encode();
    const PendingSnapshot again = PendingSnapshot::decode(encoded);
    fuzz::require(again.encode() == encoded, "decode -> encode -> decode gives the same queue");
    return 0;
}
