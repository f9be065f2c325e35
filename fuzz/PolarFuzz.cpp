// Polar replies, one kind of reply for each value of the first byte.
#include "FuzzCheck.h"

#include "payments/polar/PolarRecords.h"

namespace {

void decode(std::uint8_t kind, const JsonValue& body)
{
    switch (kind % 4) {
    case 0:
        PolarOrganization::fromJson(body);
        break;
    case 1:
        PolarPage<PolarOrder>::fromJson(body);
        break;
    case 2:
        PolarPage<PolarRefund>::fromJson(body);
        break;
    case 3:
        PolarPage<PolarSubscription>::fromJson(body);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::replyOfKind(data, size, decode);
    return 0;
}
