/*
 * Holds what one receipt shows and works out its kind and its paper height. The four factories set
 * the fields that decide the kind. All of them except forOrder also put a filler from Order::dummy
 * in order, so order always holds an order. kind() tests those fields in a fixed order, and
 * height() switches on the result: three kinds get a constant, while summary and sale heights
 * depend on the receipt options.
 */
#include "receipts/ReceiptContent.h"

#include <algorithm>

ReceiptContent ReceiptContent::forOrder(Order order)
{
    ReceiptContent content;
    content.order = std::move(order);
    return content;
}

ReceiptContent ReceiptContent::forSummary(SalesSummary summary)
{
    ReceiptContent content;
    content.order = Order::dummy(QStringLiteral("Stripe"));
    content.summary = std::move(summary);
    return content;
}

ReceiptContent ReceiptContent::forMilestone(MilestoneReceipt milestone)
{
    ReceiptContent content;
    content.order = Order::dummy(QStringLiteral("Stripe"));
    content.milestone = std::move(milestone);
    return content;
}

ReceiptContent ReceiptContent::forOnboarding(bool welcome, bool connected, bool syncing, std::optional<QString> error)
{
    ReceiptContent content;
    content.order = Order::dummy(QStringLiteral("Stripe"));
    // Assigning the bool makes the optional present whatever its value, so an empty-state receipt
    // (false) is reported as Onboarding too.
    content.onboardingWelcome = welcome;
    content.emptyConnected = connected;
    content.emptySyncing = syncing;
    content.emptyError = std::move(error);
    return content;
}

ReceiptContent::Kind ReceiptContent::kind() const
{
    if (onboardingWelcome)
        return Kind::Onboarding;
    if (summary)
        return summary->analytics ? Kind::WebsiteSummary : Kind::Summary;
    if (milestone)
        return Kind::Milestone;
    return Kind::Sale;
}

double ReceiptContent::height(const ReceiptOptions& options) const
{
    switch (kind()) {
    case Kind::Onboarding:
        return onboardingHeight;
    case Kind::WebsiteSummary:
        return websiteSummaryHeight;
    case Kind::Summary:
        return summaryHeight(*summary, options);
    case Kind::Milestone:
        return milestoneHeight;
    case Kind::Sale:
        break;
    }
    return saleHeight(order, options);
}

std::size_t ReceiptContent::itemLines(const Order& order)
{
    return std::min(order.items.size(), maxItemLines);
}

double ReceiptContent::saleHeight(const Order& order, const ReceiptOptions& options)
{
    // Example: with customer, product and amount all shown and three items, this gives 320 + 52 +
    // 3 × 38 + 102 = 588; with all three off it is 264.
    double height = options.customer ? 320 : 264;
    if (options.product)
        height += 52 + 38 * static_cast<double>(itemLines(order));
    if (options.amount)
        height += 102;
    return height;
}

double ReceiptContent::summaryHeight(const SalesSummary& summary, const ReceiptOptions& options)
{
    if (summary.analytics)
        return websiteSummaryHeight;
    if (!options.amount)
        return 410;
    return options.privacy ? 556 : 751;
}
