/*
 * Maps Dodo's snake_case JSON keys to camelCase and declares, once per record type, the field
 * tables that decode payments, refunds, subscriptions and line items. dodoCamelKeys rewrites a
 * parsed tree recursively with dodoCamelKey, and each fromJson decodes through its table, which
 * therefore lists camelCase names. Each table is a function-local static built on first use, with
 * nested tables for nested objects.
 */
#include "payments/dodo/DodoRecords.h"

QString dodoCamelKey(const QString& key)
{
    qsizetype first = 0;
    // Leading underscores are counted so they can be copied back unchanged. A key made only of
    // underscores, or an empty key, returns as is.
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    // At least one non-underscore exists past `first`, so this loop stops before running off the
    // start.
    while (key[last] == QLatin1Char('_'))
        --last;
    // SkipEmptyParts merges runs of inner underscores, so "a__b" splits into "a" and "b".
    const QStringList words = key.mid(first, last - first + 1).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A single word keeps its case: "status", "_id" and "ID" are all returned untouched.
    if (words.size() == 1)
        return key;
    // The first word is lower-cased and each later word capitalized, e.g. "__PAYMENT_ID_" gives
    // "__" + "payment" + "Id" + "_".
    QString camel = key.left(first) + words.front().toLower();
    for (qsizetype i = 1; i < words.size(); ++i)
        camel += words[i].left(1).toUpper() + words[i].mid(1).toLower();
    return camel + key.mid(last + 1);
}

JsonValue dodoCamelKeys(const JsonValue& value)
{
    // Arrays and objects are rebuilt element by element at every depth; any other value is
    // returned as it is.
    if (value.isArray()) {
        JsonValue::Array items;
        items.reserve(value.arrayItems().size());
        for (const JsonValue& item : value.arrayItems())
            items.push_back(dodoCamelKeys(item));
        return JsonValue(std::move(items));
    }
    if (value.isObject()) {
        JsonValue::Object members;
        members.reserve(value.objectMembers().size());
        for (const auto& [key, member] : value.objectMembers())
            members.emplace_back(dodoCamelKey(key), dodoCamelKeys(member));
        return JsonValue(std::move(members));
    }
    return value;
}

DodoPayment DodoPayment::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<DodoPayment>& DodoPayment::fields()
{
    // Function-local statics are initialised once, on first call, and C++ makes that
    // initialisation thread-safe.
    static const JsonFields<Customer> customer = [] {
        JsonFields<Customer> f;
        // The names are the converted forms, so a raw "customer_id" matches only after conversion.
        f.field<&Customer::email>(QStringLiteral("email")).field<&Customer::customerId>(QStringLiteral("customerId"));
        return f;
    }();
    static const JsonFields<Billing> billing = [] {
        JsonFields<Billing> f;
        f.field<&Billing::country>(QStringLiteral("country"));
        return f;
    }();
    // Nested objects decode through the customer and billing tables built above.
    static const JsonFields<DodoPayment> table = [] {
        JsonFields<DodoPayment> f;
        f.field<&DodoPayment::paymentId>(QStringLiteral("paymentId"))
            .field<&DodoPayment::createdAt>(QStringLiteral("createdAt"))
            .field<&DodoPayment::currency>(QStringLiteral("currency"))
            .field<&DodoPayment::totalAmount>(QStringLiteral("totalAmount"))
            .field<&DodoPayment::tax>(QStringLiteral("tax"))
            .field<&DodoPayment::customer>(QStringLiteral("customer"), customer)
            .field<&DodoPayment::billing>(QStringLiteral("billing"), billing)
            .field<&DodoPayment::status>(QStringLiteral("status"))
            .field<&DodoPayment::brandId>(QStringLiteral("brandId"));
        return f;
    }();
    return table;
}

DodoRefund DodoRefund::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<DodoRefund>& DodoRefund::fields()
{
    // The decoder consults the same table for every refund in a list.
    static const JsonFields<DodoRefund> table = [] {
        JsonFields<DodoRefund> f;
        f.field<&DodoRefund::refundId>(QStringLiteral("refundId"))
            .field<&DodoRefund::paymentId>(QStringLiteral("paymentId"))
            .field<&DodoRefund::brandId>(QStringLiteral("brandId"))
            .field<&DodoRefund::createdAt>(QStringLiteral("createdAt"))
            .field<&DodoRefund::status>(QStringLiteral("status"))
            .field<&DodoRefund::amount>(QStringLiteral("amount"))
            .field<&DodoRefund::currency>(QStringLiteral("currency"))
            .field<&DodoRefund::isPartial>(QStringLiteral("isPartial"));
        return f;
    }();
    return table;
}

DodoSubscription DodoSubscription::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<DodoSubscription>& DodoSubscription::fields()
{
    // Dates stay as text here and are parsed only when used.
    static const JsonFields<DodoSubscription> table = [] {
        JsonFields<DodoSubscription> f;
        f.field<&DodoSubscription::subscriptionId>(QStringLiteral("subscriptionId"))
            .field<&DodoSubscription::currency>(QStringLiteral("currency"))
            .field<&DodoSubscription::recurringPreTaxAmount>(QStringLiteral("recurringPreTaxAmount"))
            .field<&DodoSubscription::paymentFrequencyCount>(QStringLiteral("paymentFrequencyCount"))
            .field<&DodoSubscription::paymentFrequencyInterval>(QStringLiteral("paymentFrequencyInterval"))
            .field<&DodoSubscription::status>(QStringLiteral("status"))
            .field<&DodoSubscription::onDemand>(QStringLiteral("onDemand"))
            .field<&DodoSubscription::taxInclusive>(QStringLiteral("taxInclusive"))
            .field<&DodoSubscription::trialPeriodDays>(QStringLiteral("trialPeriodDays"))
            .field<&DodoSubscription::createdAt>(QStringLiteral("createdAt"))
            .field<&DodoSubscription::cancelAtNextBillingDate>(QStringLiteral("cancelAtNextBillingDate"))
            .field<&DodoSubscription::nextBillingDate>(QStringLiteral("nextBillingDate"));
        return f;
    }();
    return table;
}

DodoLines DodoLines::fromJson(const JsonValue& value)
{
    return decodeJson(value, fields());
}

const JsonFields<DodoLines>& DodoLines::fields()
{
    // Each line item decodes through this table, including the nested items array below.
    static const JsonFields<Item> item = [] {
        JsonFields<Item> f;
        f.field<&Item::name>(QStringLiteral("name"))
            .field<&Item::description>(QStringLiteral("description"))
            .field<&Item::amount>(QStringLiteral("amount"))
            .field<&Item::tax>(QStringLiteral("tax"));
        return f;
    }();
    static const JsonFields<DodoLines> table = [] {
        JsonFields<DodoLines> f;
        f.field<&DodoLines::currency>(QStringLiteral("currency"))
            .field<&DodoLines::items>(QStringLiteral("items"), item);
        return f;
    }();
    return table;
}
