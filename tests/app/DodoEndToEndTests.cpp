// One Dodo Payments sale from a local server to a receipt on the roll, through
// the running application (a real X display and the session's keyring under
// `make test`).
#include "EndToEndSupport.h"

#include "../payments/DodoTestSupport.h"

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

// A payment of `total` cents, a fifth of it tax, as GET /payments lists it and
// GET /payments/{id} returns it.
JsonValue payment(const QString& id, const QDateTime& created, qint64 total, const QString& email)
{
    return testsupport::with(dodo_test::payment(id, iso(created), total, JsonValue(std::int64_t(total / 5))),
                             { { "customer", dodo_test::customer(email) } });
}

TEST_F(EndToEndTest, DodoSaleTravelsFromTheServiceToTheRoll)
{
    FixtureServer dodo;
    qputenv("TILLORY_DODO_TEST_URL", dodo.baseUrl().toUtf8());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<JsonValue> payments { payment(QStringLiteral("pay_old"), now.addDays(-2), 1900,
                                              QStringLiteral("old@example.com")) };
    std::vector<JsonValue> refunds;
    dodo.route("GET", "/payments", [&](const FixtureServer::Request&) {
        return FixtureServer::Response::json(dodo_test::items(payments));
    });
    dodo.route("GET", "/refunds",
               [&](const FixtureServer::Request&) { return FixtureServer::Response::json(dodo_test::items(refunds)); });
    dodo.route("GET", "/subscriptions", FixtureServer::Response::json(dodo_test::items({})));
    // Single payments and their line items, found by the id in the path.
    dodo.setFallback([&](const FixtureServer::Request& request) {
        for (const JsonValue& p : payments) {
            const QByteArray id = p.find(u"payment_id")->stringValue().toUtf8();
            if (request.path == "/payments/" + id)
                return FixtureServer::Response::json(p.toJson());
            if (request.path == "/payments/" + id + "/line-items")
                return FixtureServer::Response::json(
                    dodo_test::lines("EUR",
                                     { dodo_test::lineItem(QStringLiteral("pdt_1"), "Studio Pro", nullptr, 4000, 800) })
                        .toJson());
        }
        return FixtureServer::Response::withStatus(404, R"({"code":"NOT_FOUND"})");
    });

    // A connection made earlier, its key in the keyring.
    DodoConnection connection = DodoConnection::make(QStringLiteral("Tiny Studio"), true, QString());
    storeConnection(DodoPayments::connectionsKey, DodoPayments::keyringService, connection,
                    QStringLiteral("dodo_endtoend_key"));

    AppDelegate& app = launch(&AppDelegate::Environment::dodoCredentials);

    // The first sync imports the last 30 days silently.
    ASSERT_TRUE(waitForFirstSync(app.dodo(), connection.id));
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
    refunds.push_back(dodo_test::refund(QStringLiteral("ref_1"), QStringLiteral("pay_old"), iso(now.addSecs(6)),
                                        JsonValue(std::int64_t(500)), "EUR", true));
    const ReceiptView* refunded = waitForPrinted([](const Order& o) { return o.isRefund; });
    ASSERT_NE(refunded, nullptr);
    EXPECT_EQ(refunded->content().order.customer, u"old@example.com");
    EXPECT_EQ(refunded->content().order.paidTotal, std::optional<Decimal>(*Decimal::fromString("-5")));
    EXPECT_TRUE(app.stores().history().hasRefund(QStringLiteral("dodo:test:refund:ref_1")));
    EXPECT_TRUE(app.dodo().statuses().isEmpty());
}

} // namespace
