#include "payments/dodo/DodoRecords.h"

#include "ledger/CurrencyAmount.h"
#include "ledger/Subscriptions.h"
#include "payments/InternetDate.h"

#include <algorithm>

// Monthly recurring revenue of one Dodo Payments subscription: counted with its
// pre-tax price per month, or left out with the first reason that applies.

namespace {

const QString onDemandReason = QStringLiteral("On-demand billing");
const QString taxInclusiveReason = QStringLiteral("Tax-inclusive recurring price");
const QString trialReason = QStringLiteral("Trial");
const QString intervalReason = QStringLiteral("Unsupported interval");

// Far beyond any real trial, and small enough that the seconds always fit.
constexpr std::int64_t maxTrialDays = 10'000'000;

} // namespace

RecurringSubscription DodoSubscription::recurring(const QDateTime& now) const
{
    RecurringSubscription row;
    row.id = subscriptionId;
    row.currency = currency;

    std::optional<QDateTime> trialEnd;
    if (const std::optional<QDateTime> created = internetDate(createdAt)) {
        const std::int64_t days = std::clamp(trialPeriodDays, -maxTrialDays, maxTrialDays);
        trialEnd = created->addSecs(days * 86'400);
    }

    if (onDemand) {
        row.exclusionReason = onDemandReason;
    } else if (taxInclusive) {
        row.exclusionReason = taxInclusiveReason;
    } else if (trialEnd && *trialEnd > now) {
        row.exclusionReason = trialReason;
    } else if (auto monthly = RecurringSubscription::monthly(CurrencyAmount::major(recurringPreTaxAmount, currency),
                                                             paymentFrequencyInterval, paymentFrequencyCount)) {
        row.monthlyAmount = *monthly;
    } else {
        row.exclusionReason = intervalReason;
    }

    if (cancelAtNextBillingDate)
        row.cancelAt = internetDate(nextBillingDate);
    return row;
}
