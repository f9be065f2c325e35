/*
 * Turns one Stripe subscription into a RecurringSubscription row that carries either a monthly
 * amount or an exclusion reason. recurring checks the status and whether the item list is
 * complete, converts each item's unit price to major units, applies that item's discounts that are
 * still running, and converts the result to a monthly amount through
 * RecurringSubscription::monthly. Subscription-level discounts then apply to the summed period
 * amount when all items share one interval, or as plain percentages on the monthly total when
 * intervals differ.
 */
#include "payments/stripe/StripeRecords.h"

#include "ledger/Subscriptions.h"
#include "payments/stripe/StripeAmount.h"

#include <set>

// Monthly recurring revenue of one Stripe subscription. A subscription is either
// counted exactly or left out with a short reason; there is no partial amount.

namespace {

const QString inactiveReason = QStringLiteral("Inactive or paused subscription");
const QString incompleteReason = QStringLiteral("Incomplete subscription items");
const QString noItemsReason = QStringLiteral("No recurring items");
const QString usageReason = QStringLiteral("Usage-based, tiered, transformed or tax-inclusive price");
const QString itemDiscountReason = QStringLiteral("Unsupported recurring price or item discount");
const QString subscriptionDiscountReason = QStringLiteral("Unsupported subscription discount");
const QString mixedReason = QStringLiteral("Mixed intervals with fixed or product-specific discount");

bool discountEnded(const StripeDiscount& discount, const QDateTime& now)
{
    return discount.end && !(now < stripeDate(*discount.end));
}

bool limitedToProducts(const StripeDiscount::Coupon& coupon)
{
    return coupon.appliesTo && !coupon.appliesTo->products.empty();
}

// Discounts that keep recurring, applied in order; nothing when one in force
// cannot be applied to `currency`.
std::optional<Decimal> applyDiscounts(Decimal amount, const std::vector<StripeDiscount>& discounts,
                                      const QDateTime& now, const QString& currency)
{
    static const Decimal hundred(100);
    for (const StripeDiscount& discount : discounts) {
        if (discountEnded(discount, now))
            continue;
        const StripeDiscount::Coupon& coupon = discount.coupon;
        if (coupon.duration == QLatin1String("once"))
            continue;
        if (limitedToProducts(coupon))
            return std::nullopt;
        // Percentages from 0 to 100 scale the amount, so 20 percent off 50.00 gives 50.00 × 80/100
        // = 40.00; any other coupon must be a fixed amount in the same currency, converted from
        // Stripe units and subtracted.
        if (coupon.percentOff && !coupon.percentOff->isNegative() && *coupon.percentOff <= hundred) {
            amount = amount * ((hundred - *coupon.percentOff) / hundred);
        } else {
            if (!coupon.amountOff || !coupon.currency || coupon.currency->toUpper() != currency)
                return std::nullopt;
            amount = amount - stripeAmount(*coupon.amountOff, currency);
        }
        // Clamped after each discount, so a fixed amount larger than the line leaves 0, and any
        // later percentage acts on that 0.
        if (amount.isNegative())
            amount = Decimal(0);
    }
    return amount;
}

} // namespace

RecurringSubscription StripeSubscription::recurring(const QDateTime& now) const
{
    RecurringSubscription row;
    row.id = id;
    row.currency = currency.toUpper();
    if (cancelAt)
        row.cancelAt = stripeDate(*cancelAt);
    else if (cancelAtPeriodEnd)
        row.cancelAt = stripeDate(currentPeriodEnd);

    // Each exclusion clears the amount, stores the reason and returns a copy of the row as built
    // so far, so the id, currency and cancel date are kept.
    auto exclude = [&row](const QString& reason) {
        row.monthlyAmount.reset();
        row.exclusionReason = reason;
        return row;
    };

    if (status != QLatin1String("active") || pauseCollection)
        return exclude(inactiveReason);
    // More pages mean the embedded items are only part of the list, so any total would be partial.
    if (items.hasMore)
        return exclude(incompleteReason);

    // When the plural discounts list is present it replaces the single discount field; they are
    // never combined.
    std::vector<StripeDiscount> subscriptionDiscounts;
    if (discounts)
        subscriptionDiscounts = *discounts;
    else if (discount)
        subscriptionDiscounts.push_back(*discount);

    // Builds keys such as month:1 or year:1 from each recurring item; exactly one key later means
    // all items bill on the same schedule.
    std::set<QString> intervalKeys;
    for (const StripeSubscriptionItem& item : items.data) {
        if (item.price.recurring)
            intervalKeys.insert(item.price.recurring->interval + u':'
                                + QString::number(item.price.recurring->intervalCount));
    }

    if (items.data.empty())
        return exclude(noItemsReason);

    // One Stripe unit of the currency in major units (0.01 for EUR and ISK, 1 for JPY).
    const Decimal minorUnit = stripeAmount(1, row.currency);

    Decimal monthlyTotal(0);
    Decimal periodSum(0);
    for (const StripeSubscriptionItem& item : items.data) {
        const auto& price = item.price;
        if (price.currency.toUpper() != row.currency || !price.recurring
            || price.recurring->usageType == QStringLiteral("metered")
            || price.taxBehavior == QStringLiteral("inclusive") || price.transformQuantity)
            return exclude(usageReason);

        std::optional<Decimal> unitAmount;
        if (price.unitAmountDecimal)
            unitAmount = Decimal::fromString(*price.unitAmountDecimal);
        if (!unitAmount && price.unitAmount)
            unitAmount = Decimal(*price.unitAmount);
        if (!unitAmount)
            return exclude(usageReason);
        if (!item.quantity || *item.quantity < 0)
            return exclude(usageReason);

        // Unit amounts are in Stripe minor units: 1500 EUR with minorUnit 0.01 and quantity 2
        // gives 30.00 per period, while for JPY minorUnit is 1, so 1500 stays 1500 per unit.
        const Decimal line = *unitAmount * minorUnit * Decimal(*item.quantity);
        const auto discounted = applyDiscounts(line, item.discounts.value_or(std::vector<StripeDiscount> {}), now,
                                               row.currency);
        if (!discounted)
            return exclude(itemDiscountReason);
        const auto monthlyLine = RecurringSubscription::monthly(*discounted, price.recurring->interval,
                                                                price.recurring->intervalCount);
        if (!monthlyLine)
            return exclude(itemDiscountReason);
        monthlyTotal += *monthlyLine;
        periodSum += *discounted;
    }

    if (!subscriptionDiscounts.empty()) {
        // With a single interval, a fixed subscription discount is taken once from the summed
        // period amount rather than once per item, and the result replaces the item-by-item
        // monthly total.
        if (intervalKeys.size() == 1) {
            // All items bill alike: discount the period's sum, then spread it over months.
            const auto& recurring = *items.data.front().price.recurring;
            const auto discounted = applyDiscounts(periodSum, subscriptionDiscounts, now, row.currency);
            const auto monthly = discounted
                ? RecurringSubscription::monthly(*discounted, recurring.interval, recurring.intervalCount)
                : std::nullopt;
            if (!monthly)
                return exclude(subscriptionDiscountReason);
            monthlyTotal = *monthly;
        } else {
            // With mixed intervals there is no single period for a fixed or product-limited
            // discount to act on, so only percentages are applied, directly to the monthly total.
            static const Decimal hundred(100);
            for (const StripeDiscount& discount : subscriptionDiscounts) {
                if (discountEnded(discount, now) || discount.coupon.duration == QLatin1String("once"))
                    continue;
                if (!discount.coupon.percentOff || limitedToProducts(discount.coupon))
                    return exclude(mixedReason);
                monthlyTotal = monthlyTotal * ((hundred - *discount.coupon.percentOff) / hundred);
            }
        }
    }

    row.monthlyAmount = monthlyTotal.isNegative() ? Decimal(0) : monthlyTotal;
    row.exclusionReason.reset();
    return row;
}
