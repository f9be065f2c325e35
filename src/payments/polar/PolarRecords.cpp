#include "payments/polar/PolarRecords.h"

PolarOrganization PolarOrganization::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    return { reader.string(u"id"), reader.string(u"default_tax_behavior") };
}

PolarOrder PolarOrder::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    PolarOrder order;
    order.id = reader.string(u"id");
    order.createdAt = reader.string(u"created_at");
    order.paid = reader.boolean(u"paid");
    order.totalAmount = reader.integer(u"total_amount");
    order.netAmount = reader.integer(u"net_amount");
    order.taxAmount = reader.integer(u"tax_amount");
    order.currency = reader.string(u"currency");
    order.customerId = reader.string(u"customer_id");
    const JsonObjectReader customer = reader.object(u"customer");
    order.customerEmail = customer.optionalString(u"email");
    order.customerOrganizationId = customer.string(u"organization_id");
    if (const auto address = reader.optionalObject(u"billing_address"))
        order.billingCountry = address->optionalString(u"country");
    if (const auto product = reader.optionalObject(u"product")) {
        order.hasProduct = true;
        order.productName = product->string(u"name");
        order.productOrganizationId = product->string(u"organization_id");
    }
    order.items = reader.list(u"items", [](const JsonValue& item) {
        JsonObjectReader line(item);
        return Item { line.string(u"label"), line.integer(u"amount") };
    });
    return order;
}

const QSet<QString>& PolarOrder::jsonKeys()
{
    static const QSet<QString> keys {
        QStringLiteral("id"),           QStringLiteral("created_at"),      QStringLiteral("paid"),
        QStringLiteral("total_amount"), QStringLiteral("net_amount"),      QStringLiteral("tax_amount"),
        QStringLiteral("currency"),     QStringLiteral("customer_id"),     QStringLiteral("customer"),
        QStringLiteral("email"),        QStringLiteral("organization_id"), QStringLiteral("billing_address"),
        QStringLiteral("country"),      QStringLiteral("product"),         QStringLiteral("name"),
        QStringLiteral("items"),        QStringLiteral("label"),           QStringLiteral("amount")
    };
    return keys;
}

PolarRefund PolarRefund::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    PolarRefund refund;
    refund.id = reader.string(u"id");
    refund.createdAt = reader.string(u"created_at");
    refund.status = reader.string(u"status");
    refund.amount = reader.integer(u"amount");
    refund.taxAmount = reader.integer(u"tax_amount");
    refund.currency = reader.string(u"currency");
    refund.organizationId = reader.string(u"organization_id");
    refund.orderId = reader.string(u"order_id");
    return refund;
}

PolarSubscription PolarSubscription::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    PolarSubscription subscription;
    subscription.id = reader.string(u"id");
    subscription.amount = reader.integer(u"amount");
    subscription.currency = reader.string(u"currency");
    subscription.status = reader.string(u"status");
    subscription.recurringInterval = reader.string(u"recurring_interval");
    subscription.recurringIntervalCount = reader.integer(u"recurring_interval_count");
    subscription.cancelAtPeriodEnd = reader.boolean(u"cancel_at_period_end");
    subscription.currentPeriodEnd = reader.string(u"current_period_end");
    subscription.endsAt = reader.optionalString(u"ends_at");
    subscription.trialEnd = reader.optionalString(u"trial_end");
    subscription.discountId = reader.optionalString(u"discount_id");
    subscription.prices = reader.list(u"prices", [](const JsonValue& item) {
        JsonObjectReader price(item);
        return Price { price.string(u"amount_type"), price.optionalString(u"tax_behavior") };
    });
    return subscription;
}
