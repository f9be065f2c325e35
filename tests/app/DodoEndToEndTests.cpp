// One Dodo Payments sale from a local server to a receipt on the roll, through
// the running application (a real X display and the session's keyring under
// `make test`).
#include "EndToEndSupport.h"

#include "FixtureServer.h"

#include "core/Defaults.h"
#include "ledger/HistoryStorage.h"
#include "ledger/SalesHistory.h"
#include "payments/dodo/DodoPayments.h"
#include "receipts/roll/PaperNotifications.h"

#include <QTest>

namespace {

QString iso(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

JsonValue customer(const QString& email)
{
    return JsonObjectWriter()
        .set(QStringLiteral("customer_id"), "cus_1")
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("name"), "Ada")
        .take();
}

// A payment as GET /payments lists it and GET /payments/{id} returns it.
JsonValue payment(const QString& id, const QDateTime& created, qint64 total, const QString& email)
{
    JsonValue billing = JsonObjectWriter()
                            .set(QStringLiteral("city"), "Bratislava")
                            .set(QStringLiteral("country"), "SK")
                            .set(QStringLiteral("state"), "BA")
                            .set(QStringLiteral("street"), "Main 1")
                            .set(QStringLiteral("zipcode"), "81101")
                            .take();
    return JsonObjectWriter()
        .set(QStringLiteral("billing"), billing)
        .set(QStringLiteral("brand_id"), "bra_1")
        .set(QStringLiteral("business_id"), "bus_1")
        .set(QStringLiteral("created_at"), iso(created))
        .set(QStringLiteral("currency"), "EUR")
        .set(QStringLiteral("customer"), customer(email))
        .set(QStringLiteral("digital_products_delivered"), false)
        .set(QStringLiteral("disputes"), JsonValue::array())
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("payment_id"), id)
        .set(QStringLiteral("refunds"), JsonValue::array())
        .set(QStringLiteral("settlement_amount"), JsonValue(std::int64_t(total)))
        .set(QStringLiteral("settlement_currency"), "EUR")
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("tax"), JsonValue(std::int64_t(total / 5)))
        .set(QStringLiteral("total_amount"), JsonValue(std::int64_t(total)))
        .take();
}

JsonValue lineItems(const QString& name, qint64 amount)
{
    JsonValue item = JsonObjectWriter()
                         .set(QStringLiteral("amount"), JsonValue(std::int64_t(amount)))
                         .set(QStringLiteral("description"), nullptr)
                         .set(QStringLiteral("items_id"), "pdt_1")
                         .set(QStringLiteral("name"), name)
                         .set(QStringLiteral("refundable_amount"), JsonValue(std::int64_t(amount)))
                         .set(QStringLiteral("tax"), JsonValue(std::int64_t(amount / 5)))
                         .take();
    return JsonObjectWriter()
        .set(QStringLiteral("currency"), "EUR")
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array { item }))
        .take();
}

JsonValue refund(const QString& id, const QString& paymentID, const QDateTime& created, qint64 amount)
{
    return JsonObjectWriter()
        .set(QStringLiteral("amount"), JsonValue(std::int64_t(amount)))
        .set(QStringLiteral("brand_id"), "bra_1")
        .set(QStringLiteral("business_id"), "bus_1")
        .set(QStringLiteral("created_at"), iso(created))
        .set(QStringLiteral("currency"), "EUR")
        .set(QStringLiteral("is_partial"), true)
        .set(QStringLiteral("payment_id"), paymentID)
        .set(QStringLiteral("reason"), nullptr)
        .set(QStringLiteral("refund_id"), id)
        .set(QStringLiteral("status"), "succeeded")
        .take();
}

QByteArray page(const std::vector<JsonValue>& records)
{
    return JsonObjectWriter().set(QStringLiteral("items"), JsonValue(JsonValue::Array(records))).take().toJson();
}

TEST_F(EndToEndTest, DodoSaleTravelsFromTheServiceToTheRoll)
{
    FixtureServer dodo;
    qputenv("TILLORY_DODO_TEST_URL", dodo.baseUrl().toUtf8());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<JsonValue> payments { payment(QStringLiteral("pay_old"), now.addDays(-2), 1900,
                                              QStringLiteral("old@example.com")) };
    std::vector<JsonValue> refunds;
    dodo.route("GET", "/payments",
               [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(payments)); });
    dodo.route("GET", "/refunds",
               [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(refunds)); });
    dodo.route("GET", "/subscriptions", FixtureServer::Response::json(page({})));
    // Single payments and their line items, found by the id in the path.
    dodo.setFallback([&](const FixtureServer::Request& request) {
        for (const JsonValue& p : payments) {
            const QByteArray id = p.find(u"payment_id")->stringValue().toUtf8();
            if (request.path == "/payments/" + id)
                return FixtureServer::Response::json(p.toJson());
            if (request.path == "/payments/" + id + "/line-items")
                return FixtureServer::Response::json(lineItems(QStringLiteral("Studio Pro"), 4000).toJson());
        }
        return FixtureServer::Response::withStatus(404, R"({"code":"NOT_FOUND"})");
    });

    // A connection made earlier, its key in the keyring.
    DodoConnection connection = DodoConnection::make(QStringLiteral("Tiny Studio"), true, QString());
    storeConnection(DodoPayments::connectionsKey, KeychainCredentials::dodoService, connection,
                    QStringLiteral("dodo_endtoend_key"));

    AppDelegate& app = launch(&AppDelegate::Environment::dodoCredentials);

    // The first sync imports the last 30 days silently.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const DodoConnection* c = app.dodo().connection(connection.id);
            return c && c->lastSync.has_value();
        },
        15000));
    EXPECT_TRUE(app.dodo().statuses().isEmpty()) << app.dodo().statuses().first().toStdString();
    EXPECT_TRUE(app.stores().history().hasImported(QStringLiteral("dodo:test:pay_old")));
    EXPECT_EQ(printed([](const Order&) { return true; }), nullptr);
    for (const FixtureServer::Request& request : dodo.requests())
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer dodo_endtoend_key"));

    // A new sale shows up on a later pass and prints.
    payments.push_back(payment(QStringLiteral("pay_new"), now.addSecs(5), 4800, QStringLiteral("ada@example.com")));
    const ReceiptView* sale = waitForPrinted(
        [](const Order& order) { return order.number == QLatin1String("pay_new"); });
    ASSERT_NE(sale, nullptr);
    const Order& order = sale->content().order;
    EXPECT_EQ(order.project, u"Tiny Studio");
    EXPECT_EQ(order.customer, u"ada@example.com");
    EXPECT_EQ(order.countryCode, u"SK");
    EXPECT_EQ(order.provider, u"Dodo Payments \u00B7 Test");
    EXPECT_EQ(order.currency, u"EUR");
    EXPECT_EQ(order.paidTotal, std::optional<Decimal>(*Decimal::fromString("48.00")));
    EXPECT_EQ(order.paidTax, std::optional<Decimal>(*Decimal::fromString("9.60")));
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].name, u"Studio Pro");
    EXPECT_FALSE(order.isRefund);
    ASSERT_NE(app.roll().receiptPanel(), nullptr);
    EXPECT_TRUE(app.roll().receiptPanel()->isVisible());
    EXPECT_TRUE(readAll(data.filePath(HistoryStorage::mainFileName)).contains("dodo:test:pay_new"));

    // A partial refund of the older sale prints as a refund receipt.
    refunds.push_back(refund(QStringLiteral("ref_1"), QStringLiteral("pay_old"), now.addSecs(6), 500));
    const ReceiptView* refunded = waitForPrinted([](const Order& o) { return o.isRefund; });
    ASSERT_NE(refunded, nullptr);
    EXPECT_EQ(refunded->content().order.customer, u"old@example.com");
    EXPECT_EQ(refunded->content().order.paidTotal, std::optional<Decimal>(*Decimal::fromString("-5")));
    EXPECT_TRUE(app.stores().history().hasRefund(QStringLiteral("dodo:test:refund:ref_1")));
    EXPECT_TRUE(app.dodo().statuses().isEmpty());
}

} // namespace
