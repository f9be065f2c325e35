// Writes the starting inputs of every fuzz target, each made by the program's
// own encoders: make-seeds <output folder> <Stripe example objects file>.
#include "core/Decimal.h"
#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/HistoryRecords.h"
#include "receipts/roll/ReceiptNotification.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString outFolder;

void seed(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(outFolder + u'/' + target);
    QFile file(outFolder + u'/' + target + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

JsonValue object(std::initializer_list<std::pair<const char*, JsonValue>> members)
{
    JsonObjectWriter writer;
    for (const auto& [key, value] : members)
        writer.set(QString::fromUtf8(key), value);
    return writer.take();
}

JsonValue array(std::vector<JsonValue> items)
{
    return JsonValue(JsonValue::Array(std::move(items)));
}

HistorySnapshot history(const Defaults& defaults)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC).addMSecs(250);
    RecordedSale plain;
    plain.date = when;
    plain.amount = dec("12.50");
    plain.customer = QStringLiteral("ana@example.com");
    RecordedSale full = plain;
    full.country = QStringLiteral("DE");
    full.service = QStringLiteral("Shop");
    full.provider = QStringLiteral("Stripe");
    full.currency = QStringLiteral("JPY");
    full.serviceID = QStringLiteral("svc-1");
    full.externalID = QStringLiteral("stripe:live:ch_1");
    full.tax = dec("2.08");
    full.taxEstimated = true;
    full.receiptOrder = Order::dummy(QStringLiteral("Stripe"), defaults);
    full.customerIdentifier = QString(QChar(0xFEFF)) + QStringLiteral("cus_\"1\"\n");
    RecordedRefund refund;
    refund.id = QStringLiteral("re_1");
    refund.paymentID = QStringLiteral("stripe:live:ch_1");
    refund.date = when.addDays(1);
    refund.amount = dec("5");
    refund.tax = dec("0.83");
    refund.currency = QStringLiteral("EUR");
    refund.serviceID = QStringLiteral("svc-1");
    refund.service = QStringLiteral("Shop");
    RecurringSubscription monthly;
    monthly.id = QStringLiteral("sub_1");
    monthly.currency = QStringLiteral("USD");
    monthly.monthlyAmount = dec("9.99");
    monthly.cancelAt = when.addMonths(2);
    RecurringSubscription excluded;
    excluded.id = QStringLiteral("sub_2");
    excluded.currency = QStringLiteral("USD");
    excluded.exclusionReason = QStringLiteral("Usage-based");
    SubscriptionCollection collection;
    collection.serviceID = QStringLiteral("svc-1");
    collection.service = QStringLiteral("Shop");
    collection.provider = QStringLiteral("Stripe");
    collection.updatedAt = when;
    collection.subscriptions = { monthly, excluded };

    HistorySnapshot snapshot;
    snapshot.sales = { plain, full };
    snapshot.delivered = { QStringLiteral("first-sale"), QStringLiteral("10-sales") };
    snapshot.refunds = { refund };
    snapshot.subscriptionCollections = { collection };
    return snapshot;
}

void historySeeds(const Defaults& defaults)
{
    seed("history", "empty", HistorySnapshot().encode());
    const HistorySnapshot full = history(defaults);
    seed("history", "full", full.encode());
    HistorySnapshot older = full;
    older.version = 1;
    older.refunds.clear();
    older.subscriptionCollections.clear();
    seed("history", "version-1", older.encode());
}

void queueSeeds(const Defaults& defaults)
{
    const HistorySnapshot records = history(defaults);
    PendingSnapshot queue;
    Order refund = Order::dummy(QStringLiteral("Dodo Payments"), defaults);
    refund.isRefund = true;
    refund.items.push_back({ QStringLiteral("Second line"), 3, dec("0.333") });
    SalesSummary summary = SalesSummary::dummy(SummaryPeriod::weekly, defaults);
    summary.chartValues = std::vector<double> { 1.5, 0, 2e10 };
    summary.grossPaid = dec("120");
    MilestoneReceipt milestone;
    milestone.title = QStringLiteral("10 SALES");
    milestone.detail = QStringLiteral("Ten sales");
    milestone.date = records.sales[0].date;
    milestone.sales = 10;
    milestone.revenue = dec("99.90");
    milestone.currency = QStringLiteral("EUR");
    milestone.service = QStringLiteral("Shop");
    queue.notifications = { ReceiptNotification::sale(*records.sales[1].receiptOrder),
                            ReceiptNotification::sale(refund), ReceiptNotification::summary(summary),
                            ReceiptNotification::milestone(milestone) };
    seed("queue", "empty", PendingSnapshot().encode());
    seed("queue", "full", queue.encode());
}

void jsonSeeds(const Defaults& defaults)
{
    seed("json", "history", history(defaults).encode());
    seed("json", "strings",
         array({ QString(QChar(0xFEFF)) + QStringLiteral("id"), QStringLiteral("a\"b\\c\n\t\x01"),
                 QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), QString(40, u'x') })
             .toJson());
    seed("json", "numbers",
         array({ 0, JsonValue(std::int64_t(-9'223'372'036'854'775'807 - 1)), 0.1, 1e300, dec("-0.001"),
                 JsonValue::numberLiteral("1E+2"), true, false, nullptr, JsonValue::object() })
             .toJson());
}

void decimalSeeds()
{
    const char* texts[] = { "0", "-12.50", "0.0000001", "12345678901234567890123456789.012345678", "1e5", "-1E-3" };
    int n = 0;
    for (const char* text : texts)
        seed("decimal", QString::number(n++), dec(text).toString().toUtf8());
}

void stripeSeeds(const QString& fixturesPath)
{
    QFile file(fixturesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fixturesPath));
        std::exit(1);
    }
    const JsonValue resources = *JsonValue::parse(file.readAll()).find(u"resources");
    const auto page = [](const JsonValue& record) {
        return object({ { "object", "list" }, { "data", array({ record }) }, { "has_more", false } });
    };
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("stripe", QString::number(kind), char(kind) + body.toJson());
    };
    const JsonValue& charge = *resources.find(u"charge");
    const JsonValue& invoice = *resources.find(u"invoice");
    kindSeed(0, *resources.find(u"account"));
    kindSeed(1, page(charge));
    kindSeed(2, page(*resources.find(u"refund")));
    kindSeed(3, page(*resources.find(u"subscription")));
    kindSeed(4, page(invoice));
    kindSeed(5, page(*resources.find(u"checkout.session")));
    kindSeed(6, invoice);
    kindSeed(7, charge);
}

void dodoSeeds()
{
    const JsonValue customer = object({ { "customer_id", "cus_1" }, { "email", "ana@example.com" }, { "name", "Ana" } });
    const JsonValue payment = object({ { "payment_id", "pay_1" }, { "created_at", "2024-05-01T10:00:00.123Z" },
                                       { "currency", "EUR" }, { "total_amount", 1250 }, { "tax", 208 },
                                       { "customer", customer }, { "billing", object({ { "country", "DE" } }) },
                                       { "status", "succeeded" }, { "brand_id", "brand_1" } });
    const JsonValue refund = object({ { "refund_id", "ref_1" }, { "payment_id", "pay_1" }, { "brand_id", "brand_1" },
                                      { "created_at", "2024-05-02T10:00:00+02:00" }, { "status", "succeeded" },
                                      { "amount", 500 }, { "currency", "EUR" }, { "is_partial", true } });
    const JsonValue subscription = object({ { "subscription_id", "sub_1" }, { "currency", "USD" },
                                            { "recurring_pre_tax_amount", 999 }, { "payment_frequency_count", 1 },
                                            { "payment_frequency_interval", "Month" }, { "status", "active" },
                                            { "on_demand", false }, { "tax_inclusive", false },
                                            { "trial_period_days", 0 }, { "created_at", "2024-05-01T10:00:00Z" },
                                            { "cancel_at_next_billing_date", false },
                                            { "next_billing_date", "2024-06-01T10:00:00Z" } });
    const JsonValue lines = object({ { "currency", "EUR" },
                                     { "items", array({ object({ { "name", "Pro plan" }, { "amount", 1042 },
                                                                 { "tax", 208 } }) }) } });
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("dodo", QString::number(kind), char(kind) + body.toJson());
    };
    kindSeed(0, object({ { "items", array({ payment }) } }));
    kindSeed(1, object({ { "items", array({ refund }) } }));
    kindSeed(2, object({ { "items", array({ subscription }) } }));
    kindSeed(3, payment);
    kindSeed(4, lines);
}

void polarSeeds()
{
    const auto page = [](JsonValue record) {
        return object({ { "items", array({ std::move(record) }) },
                        { "pagination", object({ { "total_count", 1 }, { "max_page", 1 } }) } });
    };
    const JsonValue order = object(
        { { "id", "ord_1" }, { "created_at", "2026-10-01T10:00:00Z" }, { "paid", true }, { "total_amount", 1200 },
          { "net_amount", 1000 }, { "tax_amount", 200 }, { "currency", "eur" }, { "customer_id", "cus_1" },
          { "customer", object({ { "email", "ana@example.com" }, { "organization_id", "org_1" } }) },
          { "billing_address", object({ { "country", "DE" } }) },
          { "product", object({ { "name", "Pro" }, { "organization_id", "org_1" } }) },
          { "items", array({ object({ { "label", "Pro" }, { "amount", 1000 } }) }) } });
    const JsonValue refund = object({ { "id", "ref_1" }, { "created_at", "2026-10-02T10:00:00Z" },
                                      { "status", "succeeded" }, { "amount", 500 }, { "tax_amount", 100 },
                                      { "currency", "eur" }, { "organization_id", "org_1" }, { "order_id", "ord_1" } });
    const JsonValue subscription = object(
        { { "id", "sub_1" }, { "amount", 900 }, { "currency", "usd" }, { "status", "active" },
          { "recurring_interval", "month" }, { "recurring_interval_count", 1 }, { "cancel_at_period_end", false },
          { "current_period_end", "2026-11-01T10:00:00Z" }, { "ends_at", nullptr }, { "trial_end", nullptr },
          { "discount_id", nullptr },
          { "prices", array({ object({ { "amount_type", "fixed" }, { "tax_behavior", "exclusive" } }) }) } });
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("polar", QString::number(kind), char(kind) + body.toJson());
    };
    kindSeed(0, object({ { "id", "org_1" }, { "default_tax_behavior", "location" } }));
    kindSeed(1, page(order));
    kindSeed(2, page(refund));
    kindSeed(3, page(subscription));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <Stripe example objects file>\n", argv[0]);
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    const Defaults defaults(scratch.filePath(QStringLiteral("defaults.conf")));
    historySeeds(defaults);
    queueSeeds(defaults);
    jsonSeeds(defaults);
    decimalSeeds();
    stripeSeeds(QString::fromLocal8Bit(argv[2]));
    dodoSeeds();
    polarSeeds();
    return 0;
}
