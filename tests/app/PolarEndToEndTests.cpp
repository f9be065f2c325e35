// One Polar sale and a partial refund from a local server to receipts on the
// roll and into the sales history, through the running application (a real X
// display and the session's keyring under `make test`).
#include "EndToEndSupport.h"

#include "FixtureServer.h"

#include "core/Defaults.h"
#include "ledger/HistoryStorage.h"
#include "ledger/SalesHistory.h"
#include "payments/polar/PolarPayments.h"
#include "receipts/roll/PaperNotifications.h"

#include <QTest>

namespace {

// The one organization id written into customers, refunds, the organization route and the
// connection, so they all name the same organization.
const QString organization = QStringLiteral("1dbfc517-0bbf-4301-9ba8-555ca42b9737");

QString iso(const QDateTime& moment)
{
    // Converted to UTC first, so the literal 'Z' holds whatever the zone of the given moment.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// An order as GET /v1/orders/ lists it: `net` plus 20 % tax in euros.
JsonValue order(const QString& id, const QDateTime& created, qint64 net, const QString& email)
{
    const JsonValue customer = JsonObjectWriter()
                                   .set(QStringLiteral("id"), "cus_1")
                                   .set(QStringLiteral("email"), email)
                                   .set(QStringLiteral("organization_id"), organization)
                                   .take();
    const JsonValue address = JsonObjectWriter().set(QStringLiteral("country"), "FR").take();
    // Tax is net / 5 in integer minor units. For 4000 that gives 800 tax and a 4800 total, which
    // the receipt later shows as 48.00 and 8.00. For 1000 it gives 200 tax and a 1200 total.
    const JsonValue item = JsonObjectWriter()
                               .set(QStringLiteral("label"), "Studio Pro")
                               .set(QStringLiteral("amount"), JsonValue(std::int64_t(net)))
                               .set(QStringLiteral("tax_amount"), JsonValue(std::int64_t(net / 5)))
                               .take();
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("created_at"), iso(created))
        .set(QStringLiteral("status"), "paid")
        .set(QStringLiteral("paid"), true)
        .set(QStringLiteral("net_amount"), JsonValue(std::int64_t(net)))
        .set(QStringLiteral("tax_amount"), JsonValue(std::int64_t(net / 5)))
        .set(QStringLiteral("total_amount"), JsonValue(std::int64_t(net + net / 5)))
        .set(QStringLiteral("currency"), "eur")
        .set(QStringLiteral("billing_address"), address)
        .set(QStringLiteral("customer_id"), "cus_1")
        .set(QStringLiteral("customer"), customer)
        .set(QStringLiteral("product"), nullptr)
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array { item }))
        .take();
}

// The amount and the tax are separate fields. The test expects 500 with tax 100 to be recorded as
// 6 with tax 1, so the refund counts as amount plus tax.
JsonValue refund(const QString& id, const QString& orderID, const QDateTime& created, qint64 amount, qint64 tax)
{
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("created_at"), iso(created))
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("amount"), JsonValue(std::int64_t(amount)))
        .set(QStringLiteral("tax_amount"), JsonValue(std::int64_t(tax)))
        .set(QStringLiteral("currency"), "eur")
        .set(QStringLiteral("organization_id"), organization)
        .set(QStringLiteral("order_id"), orderID)
        .take();
}

QByteArray page(const std::vector<JsonValue>& records)
{
    // max_page is 1, so the listing is a single page holding every record.
    const JsonValue pagination = JsonObjectWriter().set(QStringLiteral("max_page"), 1).take();
    return JsonObjectWriter()
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array(records)))
        .set(QStringLiteral("pagination"), pagination)
        .take()
        .toJson();
}

TEST_F(EndToEndTest, PolarSaleAndRefundTravelFromTheServiceToTheRollAndHistory)
{
    FixtureServer polar;
    // Set before launch(), so the started application sends its sandbox requests to the local
    // server.
    qputenv("TILLORY_POLAR_SANDBOX_URL", polar.baseUrl().toUtf8());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<JsonValue> orders { order(QStringLiteral("ord_old"), now.addDays(-2), 1000,
                                          QStringLiteral("old@example.com")) };
    std::vector<JsonValue> refunds;
    // The handlers capture orders and refunds by reference. Later edits to those vectors change
    // what the next sync sees without routing again.
    polar.route("GET", "/v1/orders/",
                [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(orders)); });
    polar.route("GET", "/v1/refunds/",
                [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(refunds)); });
    // Subscriptions always answer with an empty page.
    polar.route("GET", "/v1/subscriptions/", FixtureServer::Response::json(page({})));
    const JsonValue org = JsonObjectWriter()
                              .set(QStringLiteral("id"), organization)
                              .set(QStringLiteral("default_tax_behavior"), "exclusive")
                              .take();
    // The organization answers with exclusive tax behaviour, matching order amounts that are given
    // net with the tax beside them.
    polar.route("GET", "/v1/organizations/" + organization.toUtf8(), FixtureServer::Response::json(org.toJson()));

    // A sandbox connection made a day ago, its token in the keyring.
    const PolarConnection connection = PolarConnection::make(QStringLiteral("Tiny Studio"), true, organization,
                                                             now.addDays(-1));
    // The token stored here is the one every request must carry as its Bearer value below.
    storeConnection(PolarPayments::connectionsKey, PolarPayments::keyringService, connection,
                    QStringLiteral("polar_endtoend_token"));

    AppDelegate& app = launch(&AppDelegate::Environment::polarCredentials);

    // The first sync imports the window silently.
    ASSERT_TRUE(waitForFirstSync(app.polar(), connection.id));
    // first() is streamed only when the expectation fails, so it never runs on an empty list.
    EXPECT_TRUE(app.polar().statuses().isEmpty()) << app.polar().statuses().first().toStdString();
    // The imported id joins the provider, the sandbox mode and the order id.
    EXPECT_TRUE(app.stores().history().hasImported(QStringLiteral("polar:test:ord_old")));
    // The first sync prints nothing, even though it imported ord_old.
    EXPECT_EQ(printed([](const Order&) { return true; }), nullptr);
    // Covers every request made so far: orders, refunds, subscriptions and the organization.
    for (const FixtureServer::Request& request : polar.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer polar_endtoend_token"));
        EXPECT_EQ(request.header("Polar-Version"), std::optional<QByteArray>("2026-10"));
    }

    // A new sale shows up on a later pass and prints.
    orders.insert(orders.begin(),
                  order(QStringLiteral("ord_new"), now.addSecs(5), 4000, QStringLiteral("ada@example.com")));
    // Waits until a receipt for ord_new appears, which needs a later sync to pick up the order
    // added above.
    const ReceiptView* sale = waitForPrinted([](const Order& o) { return o.number == QLatin1String("ord_new"); });
    ASSERT_NE(sale, nullptr);
    const Order& printedSale = sale->content().order;
    EXPECT_EQ(printedSale.project, u"Tiny Studio");
    EXPECT_EQ(printedSale.customer, u"ada@example.com");
    EXPECT_EQ(printedSale.countryCode, u"FR");
    // A sandbox connection shows up as "Test" in the provider name.
    EXPECT_EQ(printedSale.provider, u"Polar \u00B7 Test");
    EXPECT_EQ(printedSale.currency, u"EUR");
    // 4000 + 800 = 4800 minor units, shown as 48.00.
    EXPECT_EQ(printedSale.paidTotal, std::optional<Decimal>(*Decimal::fromString("48.00")));
    EXPECT_EQ(printedSale.paidTax, std::optional<Decimal>(*Decimal::fromString("8.00")));
    ASSERT_EQ(printedSale.items.size(), 1u);
    EXPECT_EQ(printedSale.items[0].name, u"Studio Pro");
    ASSERT_NE(app.roll().receiptPanel(), nullptr);
    EXPECT_TRUE(app.roll().receiptPanel()->isVisible());
    // The sale reaches the history file on disk, not only the in-memory history.
    EXPECT_TRUE(readAll(data.filePath(HistoryStorage::mainFileName)).contains("polar:test:ord_new"));

    // A partial refund of the older sale, with its tax, prints as a refund
    // receipt and lands in the history.
    refunds.push_back(refund(QStringLiteral("ref_1"), QStringLiteral("ord_old"), now.addSecs(6), 500, 100));
    // Picks the refund receipt among those printed, ord_new's included.
    const ReceiptView* refunded = waitForPrinted([](const Order& o) { return o.isRefund; });
    ASSERT_NE(refunded, nullptr);
    EXPECT_EQ(refunded->content().order.customer, u"old@example.com");
    // (500 + 100) / 100 = 6, printed as a negative total.
    EXPECT_EQ(refunded->content().order.paidTotal, std::optional<Decimal>(*Decimal::fromString("-6")));
    ASSERT_EQ(app.stores().history().refunds().size(), 1u);
    const RecordedRefund& recorded = app.stores().history().refunds()[0];
    EXPECT_EQ(recorded.id, u"polar:test:refund:ref_1");
    EXPECT_EQ(recorded.amount, *Decimal::fromString("6"));
    EXPECT_EQ(recorded.tax, std::optional<Decimal>(*Decimal::fromString("1")));
    EXPECT_EQ(recorded.currency, u"EUR");
    EXPECT_TRUE(readAll(data.filePath(HistoryStorage::mainFileName)).contains("polar:test:refund:ref_1"));
    // Neither the new sale nor the refund left a status message.
    EXPECT_TRUE(app.polar().statuses().isEmpty());
}

} // namespace
