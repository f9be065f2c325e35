// Dodo Payments replies. The first byte picks the kind of reply, the rest is its body.
#include "FuzzCheck.h"

#include "payments/dodo/DodoRecords.h"

namespace {

void decode(std::uint8_t kind, const JsonValue& body)
{
    switch (kind % 5) {
    case 0: DodoReply<DodoPaged<DodoPayment>>::fromJson(body); break;
    case 1: DodoReply<DodoPaged<DodoRefund>>::fromJson(body); break;
    case 2: DodoReply<DodoPaged<DodoSubscription>>::fromJson(body); break;
    case 3: DodoReply<DodoPayment>::fromJson(body).record.date(); break;
    case 4: DodoReply<DodoLines>::fromJson(body); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::decodesAlikeWhenRewritten(fuzz::bytes(data + 1, size - 1),
                                    [kind = data[0]](const JsonValue& body) { decode(kind, body); });
    return 0;
}
