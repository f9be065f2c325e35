/*
 * Converts dates to and from JSON numbers of seconds counted from 2001-01-01 UTC, kept to the
 * millisecond. Writing subtracts the reference epoch and stores a three-place decimal. Reading
 * tries an exact fast parse, then a general decimal, then a double, and shifts the result back to
 * Unix time.
 */
#include "JsonDates.h"

#include "JsonInternal.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, in milliseconds.
constexpr std::int64_t referenceEpochMs = 978'307'200'000LL;

// Seconds written with at most three decimals and no exponent (what this
// program writes) as exact milliseconds, without the general decimal path.
std::optional<std::int64_t> plainMilliseconds(QByteArrayView text)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    std::int64_t whole = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Fifteen digits keep whole * 1000 + fraction below the int64 limit.
        if (++digits > 15)
            return std::nullopt; // longer ones take the general path
        whole = whole * 10 + (*p - '0');
    }
    if (digits == 0)
        return std::nullopt;
    std::int64_t fraction = 0;
    int places = 0;
    if (p < end && *p == '.') {
        // Digits past the third are not consumed, so p stops short of end and "1.2345" is rejected
        // below, falling to the general path.
        for (++p; p < end && *p >= '0' && *p <= '9' && places < 3; ++p, ++places)
            fraction = fraction * 10 + (*p - '0');
        if (places == 0)
            return std::nullopt;
    }
    if (p != end)
        return std::nullopt;
    // Pads the fraction to milliseconds: "1.5" gives fraction 5 at one place, then 500, so ms is
    // 1500.
    for (; places < 3; ++places)
        fraction *= 10;
    const std::int64_t ms = whole * 1000 + fraction;
    return negative ? -ms : ms;
}

} // namespace

JsonValue jsonDate(const QDateTime& date)
{
    if (!date.isValid())
        throw JsonError(QStringLiteral("An invalid date cannot be written as JSON."));
    // One second after 2001-01-01 UTC gives 1000 ms, stored at three decimal places as one second.
    const std::int64_t ms = date.toMSecsSinceEpoch() - referenceEpochMs;
    return JsonValue(Decimal::fromMinorUnits(ms, 3));
}

QDateTime dateFromJson(const JsonValue& value)
{
    if (!value.isNumber())
        throw JsonError(QStringLiteral("Expected a date as a number of seconds."));
    return JsonInternal::dateFromLiteral(value.numberView());
}

QDateTime JsonInternal::dateFromLiteral(QByteArrayView text)
{
    std::optional<std::int64_t> ms = plainMilliseconds(text);
    if (ms) {
        // exact already
    } else if (auto seconds = Decimal::fromString(text)) {
        try {
            // Sub-millisecond digits round half-even; an overflow leaves ms empty, which is
            // reported as out of range below.
            ms = (*seconds * Decimal(1000)).rounded(0, Decimal::Rounding::HalfEven).toInt64();
        } catch (const std::overflow_error&) {
        }
    } else {
        // More digits than a decimal holds: far below a millisecond, so a double is plenty.
        const double scaled = std::nearbyint(JsonValue::numberLiteral(text.toByteArray()).toDouble() * 1000.0);
        // Below about 2^53 the double still holds whole milliseconds exactly; larger values leave
        // ms empty.
        if (std::abs(scaled) < 9.0e15)
            ms = std::int64_t(scaled);
    }
    std::int64_t unixMs = 0;
    if (!ms || __builtin_add_overflow(*ms, referenceEpochMs, &unixMs))
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(text)));
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
    // Even a sum that fits in int64 can lie outside the span QDateTime represents.
    if (!date.isValid())
        throw JsonError(QStringLiteral("The date %1 is out of range.").arg(QString::fromLatin1(text)));
    return date;
}
