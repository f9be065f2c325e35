#include "payments/stripe/StripeAmount.h"

#include <QLatin1String>

#include <algorithm>
#include <array>

namespace {

// Stripe's published lists. HUF, TWD and ISK are whole-unit in practice, but
// Stripe keeps them two-decimal in the API for backwards compatibility.
constexpr std::array<QLatin1String, 16> zeroDecimal {
    QLatin1String("BIF"), QLatin1String("CLP"), QLatin1String("DJF"), QLatin1String("GNF"),
    QLatin1String("JPY"), QLatin1String("KMF"), QLatin1String("KRW"), QLatin1String("MGA"),
    QLatin1String("PYG"), QLatin1String("RWF"), QLatin1String("UGX"), QLatin1String("VND"),
    QLatin1String("VUV"), QLatin1String("XAF"), QLatin1String("XOF"), QLatin1String("XPF"),
};
constexpr std::array<QLatin1String, 5> threeDecimal {
    QLatin1String("BHD"), QLatin1String("JOD"), QLatin1String("KWD"), QLatin1String("OMR"), QLatin1String("TND"),
};

template <std::size_t N>
bool listed(const std::array<QLatin1String, N>& list, const QString& currency)
{
    return std::any_of(list.begin(), list.end(),
                       [&](QLatin1String code) { return currency.compare(code, Qt::CaseInsensitive) == 0; });
}

} // namespace

int stripeFractionDigits(const QString& currency)
{
    // A sync asks once per charge, nearly always about the same code: the last
    // answer is kept. Main thread only.
    static QString lastCode;
    static int lastDigits = 2;
    if (currency == lastCode)
        return lastDigits;
    int digits = 2;
    if (listed(zeroDecimal, currency))
        digits = 0;
    else if (listed(threeDecimal, currency))
        digits = 3;
    lastCode = currency;
    lastDigits = digits;
    return digits;
}

Decimal stripeAmount(std::int64_t minor, const QString& currency)
{
    return Decimal::fromMinorUnits(minor, stripeFractionDigits(currency));
}
