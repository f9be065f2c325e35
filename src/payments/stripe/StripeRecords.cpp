#include "payments/stripe/StripeRecords.h"

#include <cmath>

QDateTime stripeDate(double secondsSince1970)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970 * 1000.0)), Qt::UTC);
}

namespace {

std::optional<StripeID> optionalID(const JsonObjectReader& reader, QStringView key)
{
    if (!reader.has(key))
        return std::nullopt;
    return StripeID::fromJson(reader.value(key));
}

template <typename Record>
std::optional<std::vector<Record>> optionalList(const JsonObjectReader& reader, QStringView key)
{
    const JsonValue* array = reader.optionalArray(key);
    if (!array)
        return std::nullopt;
    std::vector<Record> records;
    records.reserve(array->arrayItems().size());
    for (const JsonValue& item : array->arrayItems())
        records.push_back(Record::fromJson(item));
    return records;
}

} // namespace

StripeID StripeID::fromJson(const JsonValue& value)
{
    if (value.isString())
        return { value.stringValue() };
    // Expanded object: only its id matters.
    return { JsonObjectReader(value).string(u"id") };
}

StripeAccount StripeAccount::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    return { reader.string(u"id") };
}

StripeCharge StripeCharge::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeCharge charge;
    charge.id = reader.string(u"id");
    charge.created = reader.number(u"created");
    charge.amount = reader.integer(u"amount");
    charge.amountCaptured = reader.optionalInteger(u"amount_captured");
    charge.currency = reader.string(u"currency");
    charge.status = reader.string(u"status");
    charge.paid = reader.boolean(u"paid");
    charge.captured = reader.boolean(u"captured");
    charge.livemode = reader.boolean(u"livemode");
    charge.description = reader.optionalString(u"description");
    charge.receiptEmail = reader.optionalString(u"receipt_email");
    if (auto billing = reader.optionalObject(u"billing_details")) {
        Billing details;
        details.email = billing->optionalString(u"email");
        if (auto address = billing->optionalObject(u"address"))
            details.address = Billing::Address { address->optionalString(u"country") };
        charge.billingDetails = details;
    }
    charge.customer = optionalID(reader, u"customer");
    charge.invoice = optionalID(reader, u"invoice");
    charge.paymentIntent = optionalID(reader, u"payment_intent");
    return charge;
}

const QSet<QString>& StripeCharge::jsonKeys()
{
    static const QSet<QString> keys { QStringLiteral("id"),
                                      QStringLiteral("created"),
                                      QStringLiteral("amount"),
                                      QStringLiteral("amount_captured"),
                                      QStringLiteral("currency"),
                                      QStringLiteral("status"),
                                      QStringLiteral("paid"),
                                      QStringLiteral("captured"),
                                      QStringLiteral("livemode"),
                                      QStringLiteral("description"),
                                      QStringLiteral("receipt_email"),
                                      QStringLiteral("billing_details"),
                                      QStringLiteral("email"),
                                      QStringLiteral("address"),
                                      QStringLiteral("country"),
                                      QStringLiteral("customer"),
                                      QStringLiteral("invoice"),
                                      QStringLiteral("payment_intent") };
    return keys;
}

StripeInvoice StripeInvoice::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeInvoice invoice;
    invoice.id = reader.string(u"id");
    invoice.total = reader.integer(u"total");
    invoice.totalExcludingTax = reader.optionalInteger(u"total_excluding_tax");
    invoice.tax = reader.optionalInteger(u"tax");
    invoice.currency = reader.string(u"currency");
    return invoice;
}

StripeCheckout StripeCheckout::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeCheckout session;
    session.id = reader.string(u"id");
    session.amountTotal = reader.optionalInteger(u"amount_total");
    session.currency = reader.optionalString(u"currency");
    if (auto details = reader.optionalObject(u"total_details"))
        session.totalDetails = Details { details->integer(u"amount_tax") };
    return session;
}

StripeRefund StripeRefund::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeRefund refund;
    refund.id = reader.string(u"id");
    refund.charge = optionalID(reader, u"charge");
    refund.created = reader.number(u"created");
    refund.amount = reader.integer(u"amount");
    refund.currency = reader.string(u"currency");
    refund.status = reader.optionalString(u"status");
    return refund;
}

const QSet<QString>& StripeRefund::jsonKeys()
{
    static const QSet<QString> keys { QStringLiteral("id"),     QStringLiteral("charge"),   QStringLiteral("created"),
                                      QStringLiteral("amount"), QStringLiteral("currency"), QStringLiteral("status") };
    return keys;
}

StripeDiscount StripeDiscount::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeDiscount discount;
    discount.id = reader.string(u"id");
    JsonObjectReader coupon = reader.object(u"coupon");
    discount.coupon.percentOff = coupon.optionalDecimal(u"percent_off");
    discount.coupon.amountOff = coupon.optionalInteger(u"amount_off");
    discount.coupon.currency = coupon.optionalString(u"currency");
    discount.coupon.duration = coupon.string(u"duration");
    if (auto applies = coupon.optionalObject(u"applies_to")) {
        Coupon::Applies limit;
        limit.products = applies->list(u"products", [](const JsonValue& item) {
            if (!item.isString())
                throw JsonError(QStringLiteral("products: expected a string"));
            return item.stringValue();
        });
        discount.coupon.appliesTo = std::move(limit);
    }
    discount.end = reader.optionalNumber(u"end");
    return discount;
}

StripeSubscriptionItem StripeSubscriptionItem::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeSubscriptionItem item;
    item.id = reader.string(u"id");
    JsonObjectReader price = reader.object(u"price");
    item.price.currency = price.string(u"currency");
    item.price.unitAmount = price.optionalInteger(u"unit_amount");
    item.price.unitAmountDecimal = price.optionalString(u"unit_amount_decimal");
    if (auto recurring = price.optionalObject(u"recurring")) {
        Price::Recurring interval;
        interval.interval = recurring->string(u"interval");
        interval.intervalCount = recurring->integer(u"interval_count");
        interval.usageType = recurring->optionalString(u"usage_type");
        item.price.recurring = interval;
    }
    item.price.taxBehavior = price.optionalString(u"tax_behavior");
    if (auto transform = price.optionalObject(u"transform_quantity"))
        item.price.transformQuantity = Price::Transform { transform->integer(u"divide_by") };
    item.quantity = reader.optionalInteger(u"quantity");
    item.discounts = optionalList<StripeDiscount>(reader, u"discounts");
    return item;
}

StripeSubscription StripeSubscription::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    StripeSubscription subscription;
    subscription.id = reader.string(u"id");
    subscription.status = reader.string(u"status");
    subscription.currency = reader.string(u"currency");
    subscription.cancelAt = reader.optionalNumber(u"cancel_at");
    subscription.cancelAtPeriodEnd = reader.boolean(u"cancel_at_period_end");
    subscription.currentPeriodEnd = reader.number(u"current_period_end");
    if (auto pause = reader.optionalObject(u"pause_collection"))
        subscription.pauseCollection = Pause { pause->string(u"behavior") };
    if (reader.has(u"discount"))
        subscription.discount = StripeDiscount::fromJson(reader.value(u"discount"));
    subscription.discounts = optionalList<StripeDiscount>(reader, u"discounts");
    subscription.items = StripePage<StripeSubscriptionItem>::fromJson(reader.value(u"items"));
    return subscription;
}
