/*
 * Encodes orders and their items to JSON and back, computes the pre-tax subtotal, and builds demo
 * orders from stored preferences. Writing goes through JsonObjectWriter, and reading goes through
 * lazily built JsonFields tables. Both use the same key constants, so the two directions agree on
 * names. BuilderMessages supplies the fixed footer lines that dummy and random draw from.
 */
#include "ledger/Order.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QRandomGenerator>

namespace {
// Shared by toJson and fields(). Renaming a constant changes both the written and the expected
// key, so files written under the old name would no longer match it.
const QString kName = QStringLiteral("name");
const QString kQuantity = QStringLiteral("quantity");
const QString kUnitPrice = QStringLiteral("unitPrice");

const QString kProject = QStringLiteral("project");
const QString kCustomer = QStringLiteral("customer");
const QString kCountryCode = QStringLiteral("countryCode");
const QString kNumber = QStringLiteral("number");
const QString kVatRate = QStringLiteral("vatRate");
const QString kDate = QStringLiteral("date");
const QString kProvider = QStringLiteral("provider");
const QString kItems = QStringLiteral("items");
const QString kMotivation = QStringLiteral("motivation");
const QString kCurrency = QStringLiteral("currency");
const QString kPaidTotal = QStringLiteral("paidTotal");
const QString kPaidTax = QStringLiteral("paidTax");
const QString kTaxEstimated = QStringLiteral("taxEstimated");
const QString kBatchCount = QStringLiteral("batchCount");
const QString kServiceID = QStringLiteral("serviceID");
const QString kCustomerIdentifier = QStringLiteral("customerIdentifier");
const QString kIsRefund = QStringLiteral("isRefund");

// Returns the stored text only when the key exists and is non-empty; a missing key and an empty
// string both give the fallback.
QString nonEmptyText(const Defaults& defaults, const QString& key, const QString& fallback)
{
    const std::optional<QString> text = defaults.string(key);
    return text && !text->isEmpty() ? *text : fallback;
}
} // namespace

JsonValue Order::Item::toJson() const
{
    return JsonObjectWriter().set(kName, name).set(kQuantity, JsonValue(quantity)).set(kUnitPrice, unitPrice).take();
}

Order::Item Order::Item::fromJson(const JsonValue& json)
{
    return decodeJson(json, fields());
}

const JsonFields<Order::Item>& Order::Item::fields()
{
    // Built once, on the first call, in a function-local static whose initialization C++ runs only
    // once even across threads.
    static const JsonFields<Item> table = [] {
        JsonFields<Item> f;
        f.field<&Item::name>(kName).field<&Item::quantity>(kQuantity).field<&Item::unitPrice>(kUnitPrice);
        return f;
    }();
    return table;
}

Decimal Order::subtotal() const
{
    // When a total was paid, the items are ignored. A paidTotal of 12.00 with a paidTax of 2.00
    // gives 10.00; with no paidTax it gives 12.00.
    if (paidTotal)
        return *paidTotal - paidTax.value_or(Decimal());
    // Otherwise each line adds unitPrice × quantity: lines of 49 × 1 and 5 × 3 give 64. An empty
    // items list gives a default-constructed Decimal.
    Decimal sum;
    for (const Item& item : items)
        sum += item.unitPrice * Decimal(item.quantity);
    return sum;
}

Order Order::dummy(const QString& provider)
{
    return dummy(provider, Defaults::standard());
}

Order Order::dummy(const QString& provider, const Defaults& defaults)
{
    QRandomGenerator* random = QRandomGenerator::global();
    // bounded(9000) yields 0..8999, so each half lies in 1000..9999 and the number reads like
    // #1234-5678.
    const int first = 1000 + static_cast<int>(random->bounded(9000u));
    const int second = 1000 + static_cast<int>(random->bounded(9000u));
    // Draws an index from 0..19, matching the 20 lines that all() holds.
    const QString motivation = BuilderMessages::all().at(static_cast<int>(random->bounded(20u)));

    Order order;
    order.project = nonEmptyText(defaults, TilloryPreferences::projectName, QStringLiteral("Tillory"));
    order.customer = QStringLiteral("maya.lindqvist@example.com");
    order.countryCode = QStringLiteral("SK");
    order.number = QStringLiteral("#%1-%2").arg(first, 4, 10, QLatin1Char('0')).arg(second, 4, 10, QLatin1Char('0'));
    order.vatRate = *Decimal::fromString("0.20");
    order.date = Clock::now();
    order.provider = provider;
    order.items = { Item { nonEmptyText(defaults, TilloryPreferences::productName, QStringLiteral("Tillory Pro")), 1,
                           Decimal(49) } };
    order.motivation = motivation;
    // An empty stored currency is used as it stands; only a missing key falls back.
    order.currency = defaults.string(TilloryPreferences::defaultCurrency).value_or(QStringLiteral("EUR"));
    order.taxEstimated = false;
    order.batchCount = 1;
    order.isRefund = false;
    return order;
}

JsonValue Order::toJson() const
{
    JsonValue::Array itemValues;
    itemValues.reserve(items.size());
    for (const Item& item : items)
        itemValues.push_back(item.toJson());

    // Every key written here has a matching entry in fields(), so fromJson can read back what
    // toJson writes; a new member needs an entry in both.
    return JsonObjectWriter()
        .set(kProject, project)
        .set(kCustomer, customer)
        .set(kCountryCode, countryCode)
        .set(kNumber, number)
        .set(kVatRate, vatRate)
        .setDate(kDate, date)
        .set(kProvider, provider)
        .set(kItems, JsonValue(std::move(itemValues)))
        .set(kMotivation, motivation)
        .set(kCurrency, currency)
        .setOptional(kPaidTotal, paidTotal)
        .setOptional(kPaidTax, paidTax)
        .set(kTaxEstimated, taxEstimated)
        .set(kBatchCount, JsonValue(batchCount))
        .setOptional(kServiceID, serviceID)
        .setOptional(kCustomerIdentifier, customerIdentifier)
        .set(kIsRefund, isRefund)
        .take();
}

Order Order::fromJson(const JsonValue& json)
{
    return decodeJson(json, fields());
}

const JsonFields<Order>& Order::fields()
{
    static const JsonFields<Order> table = [] {
        JsonFields<Order> f;
        // Items are decoded through the nested Item::fields() table. The key list matches the one
        // toJson writes.
        f.field<&Order::project>(kProject)
            .field<&Order::customer>(kCustomer)
            .field<&Order::countryCode>(kCountryCode)
            .field<&Order::number>(kNumber)
            .field<&Order::vatRate>(kVatRate)
            .field<&Order::date>(kDate)
            .field<&Order::provider>(kProvider)
            .field<&Order::items>(kItems, Item::fields())
            .field<&Order::motivation>(kMotivation)
            .field<&Order::currency>(kCurrency)
            .field<&Order::paidTotal>(kPaidTotal)
            .field<&Order::paidTax>(kPaidTax)
            .field<&Order::taxEstimated>(kTaxEstimated)
            .field<&Order::batchCount>(kBatchCount)
            .field<&Order::serviceID>(kServiceID)
            .field<&Order::customerIdentifier>(kCustomerIdentifier)
            .field<&Order::isRefund>(kIsRefund);
        return f;
    }();
    return table;
}

const QStringList& BuilderMessages::all()
{
    // dummy indexes this list with a bound of 20, so its length and order matter there.
    static const QStringList lines {
        QStringLiteral("Build small. Dream big."),
        QStringLiteral("One sale closer to your dream."),
        QStringLiteral("Someone believes in what you built."),
        QStringLiteral("Keep shipping. Keep growing."),
        QStringLiteral("Small wins build great businesses."),
        QStringLiteral("Your work is making a difference."),
        QStringLiteral("Another reason to keep building."),
        QStringLiteral("Progress looks good on paper."),
        QStringLiteral("Every customer starts a new chapter."),
        QStringLiteral("You built it. They chose it."),
        QStringLiteral("Celebrate this. Then ship the next."),
        QStringLiteral("Your next milestone is getting closer."),
        QStringLiteral("Good things grow one sale at a time."),
        QStringLiteral("Turn today's win into tomorrow's momentum."),
        QStringLiteral("A little proof that your idea matters."),
        QStringLiteral("Stay curious. Keep creating."),
        QStringLiteral("From side project to something real."),
        QStringLiteral("Consistency compounds. Keep going."),
        QStringLiteral("This is what showing up looks like."),
        QStringLiteral("Make something people love. Repeat."),
    };
    return lines;
}

QString BuilderMessages::random()
{
    const QStringList& lines = all();
    // bounded(n) returns 0..n-1, so each line is equally likely.
    return lines.at(static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(lines.size()))));
}
