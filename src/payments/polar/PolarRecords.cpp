/*
 * Describes how Polar replies map onto the record structs, once per record type. Each fields()
 * builds its JsonFields table on first use and keeps it in a function-local static, and fromJson
 * decodes a tree through that table. An order's nested customer, billing_address and product
 * objects are read into small local structs, then flattened onto the order by callbacks, so
 * PolarOrder keeps only flat members. Order items and subscription prices are decoded as lists
 * with tables of their own.
 */
#include "payments/polar/PolarRecords.h"

namespace {

// The members of an order's nested objects that the order keeps.
struct Customer {
    // Optional, so an order whose customer has no email still decodes.
    std::optional<QString> email;
    // Compared with the connection's organization in importOrder; a mismatch rejects the order.
    QString organizationId;
};
struct Address {
    // Optional, so an address without a country still decodes.
    std::optional<QString> country;
};
struct Product {
    // Used as the label of the fallback item when an order has no items.
    QString name;
    QString organizationId;
};

} // namespace

PolarOrganization PolarOrganization::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<PolarOrganization>& PolarOrganization::fields()
{
    // Built on the first call. The language initialises a function-local static once, even with
    // concurrent callers, and the returned reference stays valid for the rest of the program.
    static const JsonFields<PolarOrganization> table = [] {
        JsonFields<PolarOrganization> f;
        f.field<&PolarOrganization::id>(QStringLiteral("id"))
            .field<&PolarOrganization::defaultTaxBehavior>(QStringLiteral("default_tax_behavior"));
        return f;
    }();
    return table;
}

PolarOrder PolarOrder::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<PolarOrder>& PolarOrder::fields()
{
    // The nested tables are statics of this function too, built before the order table that refers
    // to them.
    static const JsonFields<Customer> customer = [] {
        JsonFields<Customer> f;
        f.field<&Customer::email>(QStringLiteral("email"))
            .field<&Customer::organizationId>(QStringLiteral("organization_id"));
        return f;
    }();
    static const JsonFields<Address> address = [] {
        JsonFields<Address> f;
        f.field<&Address::country>(QStringLiteral("country"));
        return f;
    }();
    static const JsonFields<Product> product = [] {
        JsonFields<Product> f;
        f.field<&Product::name>(QStringLiteral("name"))
            .field<&Product::organizationId>(QStringLiteral("organization_id"));
        return f;
    }();
    static const JsonFields<Item> item = [] {
        JsonFields<Item> f;
        f.field<&Item::label>(QStringLiteral("label")).field<&Item::amount>(QStringLiteral("amount"));
        return f;
    }();
    static const JsonFields<PolarOrder> table = [] {
        JsonFields<PolarOrder> f;
        f.field<&PolarOrder::id>(QStringLiteral("id"))
            .field<&PolarOrder::createdAt>(QStringLiteral("created_at"))
            .field<&PolarOrder::paid>(QStringLiteral("paid"))
            .field<&PolarOrder::totalAmount>(QStringLiteral("total_amount"))
            .field<&PolarOrder::netAmount>(QStringLiteral("net_amount"))
            .field<&PolarOrder::taxAmount>(QStringLiteral("tax_amount"))
            .field<&PolarOrder::currency>(QStringLiteral("currency"))
            .field<&PolarOrder::customerId>(QStringLiteral("customer_id"))
            .object(
                QStringLiteral("customer"), customer,
                +[](PolarOrder& order, Customer&& read) {
                    // Unlike billing_address and product, the customer callback takes a plain
                    // Customer, not an optional.
                    order.customerEmail = std::move(read.email);
                    order.customerOrganizationId = std::move(read.organizationId);
                })
            .object(
                QStringLiteral("billing_address"), address,
                +[](PolarOrder& order, std::optional<Address>&& read) {
                    // A missing billing address and an address without a country both leave
                    // billingCountry empty.
                    order.billingCountry = read ? std::move(read->country) : std::nullopt;
                })
            .object(
                QStringLiteral("product"), product,
                +[](PolarOrder& order, std::optional<Product>&& read) {
                    // hasProduct records whether the product object was present; importOrder
                    // checks the product's organization only when it is set.
                    order.hasProduct = read.has_value();
                    order.productName = read ? std::move(read->name) : QString();
                    order.productOrganizationId = read ? std::move(read->organizationId) : QString();
                })
            .field<&PolarOrder::items>(QStringLiteral("items"), item);
        return f;
    }();
    return table;
}

PolarRefund PolarRefund::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<PolarRefund>& PolarRefund::fields()
{
    static const JsonFields<PolarRefund> table = [] {
        JsonFields<PolarRefund> f;
        // amount and tax_amount stay separate here; the sync adds them, with an overflow check,
        // into the refunded total.
        f.field<&PolarRefund::id>(QStringLiteral("id"))
            .field<&PolarRefund::createdAt>(QStringLiteral("created_at"))
            .field<&PolarRefund::status>(QStringLiteral("status"))
            .field<&PolarRefund::amount>(QStringLiteral("amount"))
            .field<&PolarRefund::taxAmount>(QStringLiteral("tax_amount"))
            .field<&PolarRefund::currency>(QStringLiteral("currency"))
            .field<&PolarRefund::organizationId>(QStringLiteral("organization_id"))
            .field<&PolarRefund::orderId>(QStringLiteral("order_id"));
        return f;
    }();
    return table;
}

PolarSubscription PolarSubscription::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<PolarSubscription>& PolarSubscription::fields()
{
    static const JsonFields<Price> price = [] {
        JsonFields<Price> f;
        // A price without tax_behavior leaves it empty, and the organization default applies when
        // the MRR row is built.
        f.field<&Price::amountType>(QStringLiteral("amount_type"))
            .field<&Price::taxBehavior>(QStringLiteral("tax_behavior"));
        return f;
    }();
    static const JsonFields<PolarSubscription> table = [] {
        JsonFields<PolarSubscription> f;
        // The dates stay text and are parsed only when the MRR row is built.
        f.field<&PolarSubscription::id>(QStringLiteral("id"))
            .field<&PolarSubscription::amount>(QStringLiteral("amount"))
            .field<&PolarSubscription::currency>(QStringLiteral("currency"))
            .field<&PolarSubscription::status>(QStringLiteral("status"))
            .field<&PolarSubscription::recurringInterval>(QStringLiteral("recurring_interval"))
            .field<&PolarSubscription::recurringIntervalCount>(QStringLiteral("recurring_interval_count"))
            .field<&PolarSubscription::cancelAtPeriodEnd>(QStringLiteral("cancel_at_period_end"))
            .field<&PolarSubscription::currentPeriodEnd>(QStringLiteral("current_period_end"))
            .field<&PolarSubscription::endsAt>(QStringLiteral("ends_at"))
            .field<&PolarSubscription::trialEnd>(QStringLiteral("trial_end"))
            .field<&PolarSubscription::discountId>(QStringLiteral("discount_id"))
            .field<&PolarSubscription::prices>(QStringLiteral("prices"), price);
        return f;
    }();
    return table;
}
