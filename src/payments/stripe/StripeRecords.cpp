/*
 * Decodes Stripe API replies into the plain record structs declared in the header. Each record's
 * fields() builds its table of JSON member names once and keeps it in a function-local static, and
 * fromJson hands a parsed tree and that table to decodeJson. Nested objects get tables of their
 * own, passed as the second argument of field, and tables are shared between records: discounts
 * appear in subscription items and subscriptions, and a subscription's items use StripePage's
 * table. Members that need more than a plain conversion, such as references that may arrive as an
 * id or as an expanded object, and a coupon's product list, are set through the callbacks in the
 * anonymous namespace.
 */
#include "payments/stripe/StripeRecords.h"

#include <cmath>

QDateTime stripeDate(double secondsSince1970)
{
    // Scaling to milliseconds before rounding keeps sub-second precision: 1.2345 seconds becomes
    // 1234.5 ms, which llround rounds half away from zero to 1235 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970 * 1000.0)), Qt::UTC);
}

namespace {

// A reference member (std::optional<StripeID>): absent or null is none.
template <auto member>
void setReference(typename jsonfields::Member<decltype(member)>::Class& record, std::optional<JsonValue>&& value)
{
    // The owning record type is taken from the member pointer, so one template sets the charge's
    // customer, invoice and payment intent as well as the refund's charge. A present value goes to
    // StripeID::fromJson, which accepts either the bare id or the expanded object.
    record.*member = value ? std::optional<StripeID>(StripeID::fromJson(*value)) : std::nullopt;
}

// The products a coupon is limited to, with JsonObjectReader's checks and messages.
void setProducts(StripeDiscount::Coupon::Applies& applies, JsonValue&& value)
{
    // The value is moved into a throwaway one-member object because list reads a member of an
    // object, not a bare value, and any error it raises then names the member "products".
    const JsonValue holder(JsonValue::Object { { QStringLiteral("products"), std::move(value) } });
    applies.products = JsonObjectReader(holder).list(u"products", [](const JsonValue& item) {
        // Each element must be a JSON string; any other element throws, and the whole reply fails
        // to decode with it.
        if (!item.isString())
            throw JsonError(QStringLiteral("products: expected a string"));
        return item.stringValue();
    });
}

} // namespace

StripeID StripeID::fromJson(const JsonValue& value)
{
    // A plain string is the id itself; anything else is read as an object, and it must carry a
    // string "id".
    if (value.isString())
        return { value.stringValue() };
    // Expanded object: only its id matters.
    return { JsonObjectReader(value).string(u"id") };
}

StripeAccount StripeAccount::fromJson(const JsonValue& value)
{
    // decodeJson receives the shared table, so each call skips rebuilding the field list.
    return decodeJson(value, fields());
}

const JsonFields<StripeAccount>& StripeAccount::fields()
{
    // The lambda runs only on the first call, and a function-local static is initialised once even
    // if several threads call at the same time. Later calls return the same table.
    static const JsonFields<StripeAccount> table = [] {
        JsonFields<StripeAccount> f;
        f.field<&StripeAccount::id>(QStringLiteral("id"));
        return f;
    }();
    return table;
}

StripeCharge StripeCharge::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeCharge>& StripeCharge::fields()
{
    // The nested tables are declared before the table that uses them, because the outer lambda
    // takes references to them. Being statics too, they outlive every table that holds those
    // references.
    static const JsonFields<Billing::Address> address = [] {
        JsonFields<Billing::Address> f;
        f.field<&Billing::Address::country>(QStringLiteral("country"));
        return f;
    }();
    static const JsonFields<Billing> billing = [] {
        JsonFields<Billing> f;
        // field returns the table, so the calls chain. The second argument supplies the table for
        // the nested address object.
        f.field<&Billing::email>(QStringLiteral("email")).field<&Billing::address>(QStringLiteral("address"), address);
        return f;
    }();
    static const JsonFields<StripeCharge> table = [] {
        JsonFields<StripeCharge> f;
        // The customer, invoice and payment_intent members go through setReference rather than a
        // plain member binding, because Stripe may send each one either as an id string or as an
        // expanded object.
        f.field<&StripeCharge::id>(QStringLiteral("id"))
            .field<&StripeCharge::created>(QStringLiteral("created"))
            .field<&StripeCharge::amount>(QStringLiteral("amount"))
            .field<&StripeCharge::amountCaptured>(QStringLiteral("amount_captured"))
            .field<&StripeCharge::currency>(QStringLiteral("currency"))
            .field<&StripeCharge::status>(QStringLiteral("status"))
            .field<&StripeCharge::paid>(QStringLiteral("paid"))
            .field<&StripeCharge::captured>(QStringLiteral("captured"))
            .field<&StripeCharge::livemode>(QStringLiteral("livemode"))
            .field<&StripeCharge::description>(QStringLiteral("description"))
            .field<&StripeCharge::receiptEmail>(QStringLiteral("receipt_email"))
            .field<&StripeCharge::billingDetails>(QStringLiteral("billing_details"), billing)
            .field(QStringLiteral("customer"), &setReference<&StripeCharge::customer>)
            .field(QStringLiteral("invoice"), &setReference<&StripeCharge::invoice>)
            .field(QStringLiteral("payment_intent"), &setReference<&StripeCharge::paymentIntent>);
        return f;
    }();
    return table;
}

StripeInvoice StripeInvoice::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeInvoice>& StripeInvoice::fields()
{
    static const JsonFields<StripeInvoice> table = [] {
        JsonFields<StripeInvoice> f;
        // Members typed std::optional are the ones Stripe may leave out or send as null. total and
        // currency are plain members, so a reply without them fails.
        f.field<&StripeInvoice::id>(QStringLiteral("id"))
            .field<&StripeInvoice::total>(QStringLiteral("total"))
            .field<&StripeInvoice::totalExcludingTax>(QStringLiteral("total_excluding_tax"))
            .field<&StripeInvoice::tax>(QStringLiteral("tax"))
            .field<&StripeInvoice::currency>(QStringLiteral("currency"));
        return f;
    }();
    return table;
}

StripeCheckout StripeCheckout::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeCheckout>& StripeCheckout::fields()
{
    // Details is decoded only as the contents of total_details, which is std::optional in the
    // record.
    static const JsonFields<Details> details = [] {
        JsonFields<Details> f;
        f.field<&Details::amountTax>(QStringLiteral("amount_tax"));
        return f;
    }();
    static const JsonFields<StripeCheckout> table = [] {
        JsonFields<StripeCheckout> f;
        f.field<&StripeCheckout::id>(QStringLiteral("id"))
            .field<&StripeCheckout::amountTotal>(QStringLiteral("amount_total"))
            .field<&StripeCheckout::currency>(QStringLiteral("currency"))
            .field<&StripeCheckout::totalDetails>(QStringLiteral("total_details"), details);
        return f;
    }();
    return table;
}

StripeRefund StripeRefund::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeRefund>& StripeRefund::fields()
{
    static const JsonFields<StripeRefund> table = [] {
        JsonFields<StripeRefund> f;
        // The refund's charge may be an id or an expanded charge, so it is set through
        // setReference like the charge's references.
        f.field<&StripeRefund::id>(QStringLiteral("id"))
            .field(QStringLiteral("charge"), &setReference<&StripeRefund::charge>)
            .field<&StripeRefund::created>(QStringLiteral("created"))
            .field<&StripeRefund::amount>(QStringLiteral("amount"))
            .field<&StripeRefund::currency>(QStringLiteral("currency"))
            .field<&StripeRefund::status>(QStringLiteral("status"));
        return f;
    }();
    return table;
}

StripeDiscount StripeDiscount::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeDiscount>& StripeDiscount::fields()
{
    // The tables build from the inside out: applies uses the setProducts callback, coupon embeds
    // applies, and the discount table embeds coupon. Each must exist before the next lambda refers
    // to it.
    static const JsonFields<Coupon::Applies> applies = [] {
        JsonFields<Coupon::Applies> f;
        f.field(QStringLiteral("products"), &setProducts);
        return f;
    }();
    static const JsonFields<Coupon> coupon = [] {
        JsonFields<Coupon> f;
        f.field<&Coupon::percentOff>(QStringLiteral("percent_off"))
            .field<&Coupon::amountOff>(QStringLiteral("amount_off"))
            .field<&Coupon::currency>(QStringLiteral("currency"))
            .field<&Coupon::duration>(QStringLiteral("duration"))
            .field<&Coupon::appliesTo>(QStringLiteral("applies_to"), applies);
        return f;
    }();
    static const JsonFields<StripeDiscount> table = [] {
        JsonFields<StripeDiscount> f;
        f.field<&StripeDiscount::id>(QStringLiteral("id"))
            .field<&StripeDiscount::coupon>(QStringLiteral("coupon"), coupon)
            .field<&StripeDiscount::end>(QStringLiteral("end"));
        return f;
    }();
    return table;
}

StripeSubscriptionItem StripeSubscriptionItem::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeSubscriptionItem>& StripeSubscriptionItem::fields()
{
    // Recurring and Transform are the price's optional nested objects, and price is embedded below
    // as a required member of the item.
    static const JsonFields<Price::Recurring> recurring = [] {
        JsonFields<Price::Recurring> f;
        f.field<&Price::Recurring::interval>(QStringLiteral("interval"))
            .field<&Price::Recurring::intervalCount>(QStringLiteral("interval_count"))
            .field<&Price::Recurring::usageType>(QStringLiteral("usage_type"));
        return f;
    }();
    static const JsonFields<Price::Transform> transform = [] {
        JsonFields<Price::Transform> f;
        f.field<&Price::Transform::divideBy>(QStringLiteral("divide_by"));
        return f;
    }();
    static const JsonFields<Price> price = [] {
        JsonFields<Price> f;
        f.field<&Price::currency>(QStringLiteral("currency"))
            .field<&Price::unitAmount>(QStringLiteral("unit_amount"))
            .field<&Price::unitAmountDecimal>(QStringLiteral("unit_amount_decimal"))
            .field<&Price::recurring>(QStringLiteral("recurring"), recurring)
            .field<&Price::taxBehavior>(QStringLiteral("tax_behavior"))
            .field<&Price::transformQuantity>(QStringLiteral("transform_quantity"), transform);
        return f;
    }();
    static const JsonFields<StripeSubscriptionItem> table = [] {
        JsonFields<StripeSubscriptionItem> f;
        // Calling StripeDiscount::fields() here initialises the discount table first, if it has
        // not been built yet, so the item table can reuse it for its optional discounts list.
        f.field<&StripeSubscriptionItem::id>(QStringLiteral("id"))
            .field<&StripeSubscriptionItem::price>(QStringLiteral("price"), price)
            .field<&StripeSubscriptionItem::quantity>(QStringLiteral("quantity"))
            .field<&StripeSubscriptionItem::discounts>(QStringLiteral("discounts"), StripeDiscount::fields());
        return f;
    }();
    return table;
}

StripeSubscription StripeSubscription::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<StripeSubscription>& StripeSubscription::fields()
{
    static const JsonFields<Pause> pause = [] {
        JsonFields<Pause> f;
        f.field<&Pause::behavior>(QStringLiteral("behavior"));
        return f;
    }();
    static const JsonFields<StripeSubscription> table = [] {
        JsonFields<StripeSubscription> f;
        // Both the single discount and the discounts list decode with StripeDiscount's table. The
        // items list object uses the table of StripePage<StripeSubscriptionItem>, which in turn
        // uses the item table for its data array.
        f.field<&StripeSubscription::id>(QStringLiteral("id"))
            .field<&StripeSubscription::status>(QStringLiteral("status"))
            .field<&StripeSubscription::currency>(QStringLiteral("currency"))
            .field<&StripeSubscription::cancelAt>(QStringLiteral("cancel_at"))
            .field<&StripeSubscription::cancelAtPeriodEnd>(QStringLiteral("cancel_at_period_end"))
            .field<&StripeSubscription::currentPeriodEnd>(QStringLiteral("current_period_end"))
            .field<&StripeSubscription::pauseCollection>(QStringLiteral("pause_collection"), pause)
            .field<&StripeSubscription::discount>(QStringLiteral("discount"), StripeDiscount::fields())
            .field<&StripeSubscription::discounts>(QStringLiteral("discounts"), StripeDiscount::fields())
            .field<&StripeSubscription::items>(QStringLiteral("items"), StripePage<StripeSubscriptionItem>::fields());
        return f;
    }();
    return table;
}
