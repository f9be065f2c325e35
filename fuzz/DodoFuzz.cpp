// Dodo Payments replies, one kind of reply for each value of the first byte.
#include "FuzzCheck.h"

#include "payments/dodo/DodoRecords.h"

namespace {

void decode(std::uint8_t kind, const JsonValue& body)
{
    switch (kind % 5) {
    case 0:
        DodoReply<DodoPaged<DodoPayment>>::fromJson(body);
        break;
    case 1:
        DodoReply<DodoPaged<DodoRefund>>::fromJson(body);
        break;
    case 2:
        DodoReply<DodoPaged<DodoSubscription>>::fromJson(body);
        break;
    case 3:
        DodoReply<DodoPayment>::fromJson(body).record.date();
        break;
    case 4:
        DodoReply<DodoLines>::fromJson(body);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::replyOfKind(data, size, decode);
    return 0;
}
