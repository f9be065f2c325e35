#include "payments/dodo/DodoRecords.h"

QString dodoCamelKey(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (key[last] == QLatin1Char('_'))
        --last;
    const QStringList words = key.mid(first, last - first + 1).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (words.size() == 1)
        return key;
    QString camel = key.left(first) + words.front().toLower();
    for (qsizetype i = 1; i < words.size(); ++i)
        camel += words[i].left(1).toUpper() + words[i].mid(1).toLower();
    return camel + key.mid(last + 1);
}

JsonValue dodoCamelKeys(const JsonValue& value)
{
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
    JsonObjectReader reader(value);
    DodoPayment payment;
    payment.paymentId = reader.string(u"paymentId");
    payment.createdAt = reader.string(u"createdAt");
    payment.currency = reader.string(u"currency");
    payment.totalAmount = reader.integer(u"totalAmount");
    payment.tax = reader.optionalInteger(u"tax");
    const JsonObjectReader customer = reader.object(u"customer");
    payment.customer.email = customer.string(u"email");
    payment.customer.customerId = customer.optionalString(u"customerId");
    if (auto billing = reader.optionalObject(u"billing"))
        payment.billing = Billing { billing->string(u"country") };
    payment.status = reader.optionalString(u"status");
    payment.brandId = reader.optionalString(u"brandId");
    return payment;
}

DodoRefund DodoRefund::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    DodoRefund refund;
    refund.refundId = reader.string(u"refundId");
    refund.paymentId = reader.string(u"paymentId");
    refund.brandId = reader.string(u"brandId");
    refund.createdAt = reader.string(u"createdAt");
    refund.status = reader.string(u"status");
    refund.amount = reader.optionalInteger(u"amount");
    refund.currency = reader.optionalString(u"currency");
    refund.isPartial = reader.boolean(u"isPartial");
    return refund;
}

DodoSubscription DodoSubscription::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    DodoSubscription subscription;
    subscription.subscriptionId = reader.string(u"subscriptionId");
    subscription.currency = reader.string(u"currency");
    subscription.recurringPreTaxAmount = reader.integer(u"recurringPreTaxAmount");
    subscription.paymentFrequencyCount = reader.integer(u"paymentFrequencyCount");
    subscription.paymentFrequencyInterval = reader.string(u"paymentFrequencyInterval");
    subscription.status = reader.string(u"status");
    subscription.onDemand = reader.boolean(u"onDemand");
    subscription.taxInclusive = reader.boolean(u"taxInclusive");
    subscription.trialPeriodDays = reader.integer(u"trialPeriodDays");
    subscription.createdAt = reader.string(u"createdAt");
    subscription.cancelAtNextBillingDate = reader.boolean(u"cancelAtNextBillingDate");
    subscription.nextBillingDate = reader.string(u"nextBillingDate");
    return subscription;
}

DodoLines DodoLines::fromJson(const JsonValue& value)
{
    JsonObjectReader reader(value);
    DodoLines lines;
    lines.currency = reader.string(u"currency");
    lines.items = reader.list(u"items", [](const JsonValue& item) {
        JsonObjectReader line(item);
        return Item { line.optionalString(u"name"), line.optionalString(u"description"), line.integer(u"amount"),
                      line.integer(u"tax") };
    });
    return lines;
}
