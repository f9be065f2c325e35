#include "ledger/CurrencyAmount.h"

#include <QHash>

#include <unicode/ucurr.h>
#include <unicode/unum.h>

#include <iterator>
#include <memory>

namespace {

// ICU wants the three-letter code as UTF-16 and knows codes only in upper case.
std::u16string icuCode(const QString& currency)
{
    const QString upper = currency.toUpper();
    return std::u16string(reinterpret_cast<const char16_t*>(upper.utf16()), static_cast<size_t>(upper.size()));
}

struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
using FormatPtr = std::unique_ptr<UNumberFormat, FormatCloser>;

// A currency formatter in `locale` for `currency`; null when ICU refuses.
FormatPtr currencyFormatter(const char* locale, const QString& currency)
{
    UErrorCode status = U_ZERO_ERROR;
    FormatPtr format(unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    const std::u16string code = icuCode(currency);
    unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, code.c_str(), static_cast<int32_t>(code.size()), &status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

} // namespace

int CurrencyAmount::fractionDigits(const QString& currency)
{
    // Opening a formatter costs tens of microseconds and imports ask once per
    // amount, so each code is looked up once. Main thread only.
    static QHash<QString, int> known;
    const auto cached = known.constFind(currency);
    if (cached != known.constEnd())
        return *cached;

    int digits = 2;
    // The formatter's maximum fraction digits are the currency's own minor-unit digits.
    if (FormatPtr format = currencyFormatter(nullptr, currency)) {
        digits = unum_getAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS);
    } else {
        const std::u16string code = icuCode(currency);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t fallback = ucurr_getDefaultFractionDigits(code.c_str(), &status);
        if (U_SUCCESS(status))
            digits = fallback;
    }
    // Codes come from services and files; a bound keeps odd input from growing it without end.
    if (known.size() < 1024)
        known.insert(currency, digits);
    return digits;
}

Decimal CurrencyAmount::major(std::int64_t minor, const QString& currency)
{
    return Decimal::fromMinorUnits(minor, fractionDigits(currency));
}

QString CurrencyAmount::label(const Decimal& amount, const QString& currency, bool privacy)
{
    if (privacy)
        return currency + QStringLiteral(" **.**");

    const QString fallback = amount.toString() + QLatin1Char(' ') + currency;
    FormatPtr format = currencyFormatter("en_US", currency);
    if (!format)
        return fallback;

    // Round as the formatter would, and print an amount that rounds to nothing
    // as a plain zero: a refund without tax shows "€0.00", never "-€0.00".
    const int digits = unum_getAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS);
    Decimal shown = amount.rounded(digits, Decimal::Rounding::HalfEven);
    if (shown.isZero())
        shown = Decimal();
    const QByteArray number = shown.toString().toLatin1();

    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length = unum_formatDecimal(format.get(), number.constData(), static_cast<int32_t>(number.size()),
                                              buffer, static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status) || length <= 0)
        return fallback;
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}
