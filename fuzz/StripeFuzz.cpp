// Stripe replies. The first byte picks the kind of reply, the rest is its body.
#include "FuzzCheck.h"

#include "payments/stripe/StripeRecords.h"

namespace {

void decode(std::uint8_t kind, const JsonValue& body)
{
    switch (kind % 8) {
    case 0: StripeAccount::fromJson(body); break;
    case 1: StripePage<StripeCharge>::fromJson(body); break;
    case 2: StripePage<StripeRefund>::fromJson(body); break;
    case 3: StripePage<StripeSubscription>::fromJson(body); break;
    case 4: StripePage<StripeInvoice>::fromJson(body); break;
    case 5: StripePage<StripeCheckout>::fromJson(body); break;
    case 6: StripeInvoice::fromJson(body); break;
    case 7: StripeCharge::fromJson(body); break;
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
