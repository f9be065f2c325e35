/*
 * Builds the MRR row of one decoded subscription. It copies the id and the upper-cased currency
 * and fills cancelAt. It then runs a chain of tests in a fixed order, so only the first failing
 * test names the exclusion. A monthly amount is set only when every test passes.
 */
#include "payments/polar/PolarRecords.h"

#include "ledger/CurrencyAmount.h"
#include "ledger/Subscriptions.h"
#include "payments/InternetDate.h"

#include <algorithm>

// Monthly recurring revenue of one Polar subscription: only a plain fixed,
// tax-exclusive, undiscounted price outside a trial counts; anything else is
// left out with the first reason that applies.

RecurringSubscription PolarSubscription::recurring(const QDateTime& now, const QString& defaultTaxBehavior) const
{
    RecurringSubscription row;
    row.id = id;
    row.currency = currency.toUpper();

    // An explicit ends_at wins. When it is absent or does not parse, the end of the current period
    // is used, but only when cancel_at_period_end is set.
    const std::optional<QDateTime> ends = endsAt ? internetDate(*endsAt) : std::nullopt;
    if (ends)
        row.cancelAt = ends;
    else if (cancelAtPeriodEnd)
        row.cancelAt = internetDate(currentPeriodEnd);

    const std::optional<QDateTime> trialEnds = trialEnd ? internetDate(*trialEnd) : std::nullopt;
    const auto taxExclusive = [&](const Price& price) {
        return price.taxBehavior.value_or(defaultTaxBehavior) == QLatin1String("exclusive");
    };
    // A trial that ended at or before now no longer excludes the subscription; an unreadable
    // trial_end counts as no trial.
    if (trialEnds && *trialEnds > now) {
        row.exclusionReason = QStringLiteral("Trial");
    } else if (prices.empty() || !std::all_of(prices.begin(), prices.end(), [](const Price& price) {
                   return price.amountType == QLatin1String("fixed");
               })) {
        row.exclusionReason = QStringLiteral("Variable or usage-based pricing");
    } else if (!std::all_of(prices.begin(), prices.end(), taxExclusive)) {
        row.exclusionReason = QStringLiteral("Tax-inclusive or location-based recurring price");
    } else if (discountId) {
        row.exclusionReason = QStringLiteral("Discounted recurring price");
    } else if (auto monthly = RecurringSubscription::monthly(CurrencyAmount::major(amount, currency), recurringInterval,
                                                             recurringIntervalCount)) {
        row.monthlyAmount = *monthly;
    } else {
        row.exclusionReason = QStringLiteral("Unsupported billing interval");
    }
    return row;
}
