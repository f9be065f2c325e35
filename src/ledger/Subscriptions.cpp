/*
 * Converts subscription prices to monthly amounts and totals them per currency for MRR, with JSON
 * round-tripping of single subscriptions and per-connection snapshots. monthly() is where an
 * amount is normalised; mrr() and excludedCount() only read the stored monthlyAmount, whose
 * absence marks an excluded subscription.
 */
#include "ledger/Subscriptions.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace {
const QString kId = QStringLiteral("id");
const QString kCurrency = QStringLiteral("currency");
const QString kMonthlyAmount = QStringLiteral("monthlyAmount");
const QString kExclusionReason = QStringLiteral("exclusionReason");
const QString kCancelAt = QStringLiteral("cancelAt");

const QString kServiceID = QStringLiteral("serviceID");
const QString kService = QStringLiteral("service");
const QString kProvider = QStringLiteral("provider");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kSubscriptions = QStringLiteral("subscriptions");

// count × factor, or nothing when the product does not fit 64 bits.
std::optional<std::int64_t> scaledCount(std::int64_t count, std::int64_t factor)
{
    // Callers pass a positive count and a factor of 1, 12 or 84, so dividing the maximum first
    // tests the product without overflowing it.
    if (count > std::numeric_limits<std::int64_t>::max() / factor)
        return std::nullopt;
    return count * factor;
}
} // namespace

std::optional<Decimal> RecurringSubscription::monthly(const Decimal& amount, const QString& interval,
                                                      std::int64_t count)
{
    // A zero or negative count would make the divisor zero or negative, so it is rejected before
    // any division.
    if (count <= 0 || amount.isNegative())
        return std::nullopt;

    const QString unit = interval.toLower();
    std::int64_t divisorFactor = 0;
    Decimal dividend = amount;
    if (unit == QLatin1String("month")) {
        divisorFactor = 1;
    } else if (unit == QLatin1String("year")) {
        divisorFactor = 12;
    } else if (unit == QLatin1String("week")) {
        // Week and day prices are annualised by 365 days, then spread over 12 months: 10 per week
        // with count 1 gives 3650 / 84 ≈ 43.45, 1 per day gives 365 / 12 ≈ 30.42, 120 per year
        // gives 10, and 30 every 3 months gives 10.
        divisorFactor = 84; // 12 months × 7 days
        dividend = amount * Decimal(365);
    } else if (unit == QLatin1String("day")) {
        divisorFactor = 12;
        dividend = amount * Decimal(365);
    } else {
        return std::nullopt;
    }

    // A count so large that the divisor overflows is treated like an unusable price.
    const std::optional<std::int64_t> divisor = scaledCount(count, divisorFactor);
    if (!divisor)
        return std::nullopt;
    // Whatever Decimal throws during the division turns the result into absent, like an unusable
    // price.
    try {
        return dividend / Decimal(*divisor);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JsonValue RecurringSubscription::toJson() const
{
    return JsonObjectWriter()
        .set(kId, id)
        .set(kCurrency, currency)
        .setOptional(kMonthlyAmount, monthlyAmount)
        .setOptional(kExclusionReason, exclusionReason)
        .setOptionalDate(kCancelAt, cancelAt)
        .take();
}

RecurringSubscription RecurringSubscription::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    RecurringSubscription s;
    s.id = r.string(kId);
    s.currency = r.string(kCurrency);
    s.monthlyAmount = r.optionalDecimal(kMonthlyAmount);
    s.exclusionReason = r.optionalString(kExclusionReason);
    s.cancelAt = r.optionalDate(kCancelAt);
    return s;
}

QStringList SubscriptionCollection::currencies() const
{
    std::set<QString> distinct;
    for (const RecurringSubscription& s : subscriptions)
        distinct.insert(s.currency);
    // std::set orders by QString's own comparison and drops duplicates, giving the ascending
    // distinct list.
    return QStringList(distinct.begin(), distinct.end());
}

Decimal SubscriptionCollection::mrr(const QString& currency, const QDateTime& now) const
{
    Decimal total;
    for (const RecurringSubscription& s : subscriptions) {
        // A subscription whose cancelAt is at or before now no longer counts; one without a
        // monthly amount adds nothing.
        if (s.currency != currency || (s.cancelAt && *s.cancelAt <= now))
            continue;
        if (s.monthlyAmount)
            total += *s.monthlyAmount;
    }
    return total;
}

std::int64_t SubscriptionCollection::excludedCount() const
{
    std::int64_t count = 0;
    // Counts across every currency and ignores cancelAt, so cancelled subscriptions without an
    // amount still count.
    for (const RecurringSubscription& s : subscriptions)
        count += s.monthlyAmount ? 0 : 1;
    return count;
}

JsonValue SubscriptionCollection::toJson() const
{
    JsonValue::Array list;
    list.reserve(subscriptions.size());
    for (const RecurringSubscription& s : subscriptions)
        list.push_back(s.toJson());
    return JsonObjectWriter()
        .set(kServiceID, serviceID)
        .set(kService, service)
        .set(kProvider, provider)
        .setDate(kUpdatedAt, updatedAt)
        .set(kSubscriptions, JsonValue(std::move(list)))
        .take();
}

SubscriptionCollection SubscriptionCollection::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    SubscriptionCollection c;
    c.serviceID = r.string(kServiceID);
    c.service = r.string(kService);
    c.provider = r.string(kProvider);
    c.updatedAt = r.date(kUpdatedAt);
    c.subscriptions = r.list(kSubscriptions, &RecurringSubscription::fromJson);
    return c;
}
