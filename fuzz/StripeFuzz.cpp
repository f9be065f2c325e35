// Stripe replies, one kind of reply for each value of the first byte.
#include "FuzzCheck.h"

#include "payments/stripe/StripeRecords.h"

namespace {

void decode(std::uint8_t kind, const JsonValue& body)
{
    // Taking the byte modulo 8 gives every byte value a decoder, so byte 9 decodes a charge page
    // just like byte 1. The result is dropped; only whether decoding throws is compared.
    switch (kind % 8) {
    case 0:
        StripeAccount::fromJson(body);
        break;
    case 1:
        StripePage<StripeCharge>::fromJson(body);
        break;
    case 2:
        StripePage<StripeRefund>::fromJson(body);
        break;
    case 3:
        StripePage<StripeSubscription>::fromJson(body);
        break;
    case 4:
        StripePage<StripeInvoice>::fromJson(body);
        break;
    case 5:
        StripePage<StripeCheckout>::fromJson(body);
        break;
    case 6:
        StripeInvoice::fromJson(body);
        break;
    case 7:
        StripeCharge::fromJson(body);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // replyOfKind skips empty input; otherwise the first byte picks the decoder.
    fuzz::replyOfKind(data, size, decode);
    return 0;
}
