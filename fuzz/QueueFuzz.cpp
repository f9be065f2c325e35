// The pending-receipt queue file: a document that decodes encodes to bytes that
// decode to the same queue.
#include "FuzzCheck.h"

#include "receipts/roll/ReceiptNotification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::storedDocumentRoundTrips<PendingSnapshot>(data, size);
    return 0;
}
