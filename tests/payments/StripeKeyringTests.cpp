// End to end: a Stripe connection stored in the defaults with its key in the
// session's keyring syncs from a local Stripe into a real sales history.
// Run through scripts/test-session.sh (private D-Bus session with gnome-keyring).

#include "ledger/SalesHistory.h"
#include "net/KeychainCredentials.h"

#include "StripeTestSupport.h"

using namespace stripe_test;

namespace {

class StripeEndToEnd : public StripeTest {
protected:
    // The test skips before the base SetUp runs when no session bus address is set, since the
    // keyring is reached over D-Bus; GTEST_SKIP returns from SetUp at once.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run through scripts/test-session.sh";
        StripeTest::SetUp();
    }
};

} // namespace

TEST_F(StripeEndToEnd, StoredConnectionWithItsKeyInTheKeyringSyncsEverything)
{
    // An earlier run left this connection and its key behind.
    StripeConnection connection = StripeConnection::make(QStringLiteral("Indie App"), false,
                                                         QStringLiteral("acct_live"));
    // The last sync was an hour ago and the connection is 40 days old; the test later checks that
    // lastSync moves to now.
    connection.lastSync = now.addSecs(-3600);
    connection.connectedAt = now.addSecs(-40 * 86'400);
    storeConnections({ connection });
    // The key is saved under the source's own keyring service name, with the connection id as the
    // entry.
    KeychainCredentials keyring(QString::fromLatin1(StripePayments::keyringService));
    awaitTask(keyring.save(QStringLiteral("rk_live_endtoend"), connection.id));

    const qint64 t = now.toSecsSinceEpoch();
    // ch_invoiced points at in_1, so the invoice's total 12000 and tax 2000 come out as 120 and
    // 20; ch_plain is 990 US cents, which is 9.9.
    serve("/v1/charges",
          {
              with(charge(QStringLiteral("ch_invoiced"), t - 600, 12000, "eur", true), { { "invoice", "in_1" } }),
              charge(QStringLiteral("ch_plain"), t - 300, 990, "usd", true),
          });
    serveObject("/v1/invoices/in_1", invoice(QStringLiteral("in_1"), 12000, 2000, nullptr));
    // re_1 refunds ch_old, a charge 60 days old that is missing from the list and served only by
    // its id.
    serve("/v1/refunds", { refund(QStringLiteral("re_1"), QStringLiteral("ch_old"), t - 120, 500) });
    serveObject("/v1/charges/ch_old", charge(QStringLiteral("ch_old"), t - 60 * 86'400, 1500, "eur", true));
    // A monthly subscription of 1500 cents gives an MRR of 15 EUR.
    serve("/v1/subscriptions", { subscription(QStringLiteral("sub_1"), 1500) });

    // The application's side: recording callbacks, and the receipts it would print.
    instance = std::make_unique<StripePayments>(*defaults, PaymentAPI(&manager)); // the keyring store
    recorder.attach(*instance);
    // A 100 ms poll interval lets the later sweep pick up ch_next within the wait.
    instance->setPollInterval(std::chrono::milliseconds(100));
    instance->start();

    // The test treats the first subscription snapshot as the end of the first sweep, and its later
    // checks expect the sales and refunds to be in by then.
    ASSERT_TRUE(waitUntil([&] { return !recorder.snapshots.empty(); }));
    EXPECT_TRUE(instance->statuses().isEmpty()) << instance->statuses().value(connection.id).toStdString();

    // ch_old, which is fetched only because of its refund, comes after the two listed charges.
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "ch_invoiced", "ch_plain", "ch_old" }));
    const Order& invoiced = recorder.sales[0].order;
    // A sale key joins provider, mode and charge id; the connection is live, so the mode reads
    // live.
    EXPECT_EQ(recorder.sales[0].key, u"stripe:live:ch_invoiced");
    EXPECT_EQ(invoiced.paidTotal, Decimal(120));
    EXPECT_EQ(invoiced.paidTax, Decimal(20));
    EXPECT_EQ(invoiced.currency, u"EUR");
    EXPECT_EQ(invoiced.project, u"Indie App");
    EXPECT_EQ(recorder.sales[1].order.paidTotal, Decimal::fromString("9.9"));
    EXPECT_TRUE(recorder.sales[0].notify);
    EXPECT_TRUE(recorder.sales[1].notify);
    EXPECT_FALSE(recorder.sales[2].notify); // the refunded sale, recorded without a receipt
    ASSERT_EQ(recorder.refunds.size(), 1u);
    EXPECT_EQ(recorder.refunds[0].saleKey, u"stripe:live:ch_old");
    // re_1's 500 minor units arrive as 5.
    EXPECT_EQ(recorder.refunds[0].amount, Decimal(5));
    EXPECT_TRUE(recorder.refunds[0].notify);

    const SubscriptionCollection& snapshot = recorder.snapshots[0];
    EXPECT_EQ(snapshot.serviceID, connection.id);
    EXPECT_EQ(snapshot.provider, u"Stripe");
    EXPECT_EQ(snapshot.mrr(QStringLiteral("EUR"), now), Decimal(15));

    // now is the fixture's clock, so the sync records exactly that moment.
    EXPECT_EQ(storedConnections()[0].lastSync, now);
    // Every request, list or lookup alike, carried the key saved in the keyring.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer rk_live_endtoend");

    // Later sweeps hand over only the new sale.
    serve("/v1/charges",
          { with(charge(QStringLiteral("ch_invoiced"), t - 600, 12000, "eur", true), { { "invoice", "in_1" } }),
            charge(QStringLiteral("ch_plain"), t - 300, 990, "usd", true),
            charge(QStringLiteral("ch_next"), t + 10, 500, "eur", true) });
    ASSERT_TRUE(waitUntil([&] { return recorder.sales.size() == 4; }));
    EXPECT_EQ(recorder.sales.back().order.number, u"ch_next");
    EXPECT_TRUE(recorder.sales.back().notify);
    // re_1 is not delivered a second time.
    EXPECT_EQ(recorder.refunds.size(), 1u);

    // The source is destroyed first, so polling stops before its key is removed from the keyring.
    instance.reset();
    awaitTask(keyring.remove(connection.id));
}

TEST_F(StripeEndToEnd, SyncIntoTheSalesHistory)
{
    // This is a test-mode connection, so its keys read stripe:test:.
    StripeConnection connection = StripeConnection::make(QStringLiteral("Indie App"), true, QStringLiteral("acct_t"));
    storeConnections({ connection });
    KeychainCredentials keyring(QString::fromLatin1(StripePayments::keyringService));
    awaitTask(keyring.save(QString::fromLatin1(testKey), connection.id));

    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges", { with(charge(QStringLiteral("ch_1"), t - 600, 12000), { { "invoice", "in_1" } }) });
    serveObject("/v1/invoices/in_1", invoice(QStringLiteral("in_1"), 12000, 2000, nullptr));
    // re_1 takes 6000 of ch_1's 12000; re_old belongs to ch_old, which is fetched by id and
    // recorded as a second sale.
    serve("/v1/refunds",
          { refund(QStringLiteral("re_1"), QStringLiteral("ch_1"), t - 60, 6000),
            refund(QStringLiteral("re_old"), QStringLiteral("ch_old"), t - 30, 1000) });
    serveObject("/v1/charges/ch_1", with(charge(QStringLiteral("ch_1"), t - 600, 12000), { { "invoice", "in_1" } }));
    serveObject("/v1/charges/ch_old", charge(QStringLiteral("ch_old"), t - 50 * 86'400, 1000));
    serve("/v1/subscriptions", { subscription(QStringLiteral("sub_1"), 2500) });

    // Wired as the application wires it.
    SalesHistory history(*defaults, dir.filePath(QStringLiteral("history")));
    instance = std::make_unique<StripePayments>(*defaults, PaymentAPI(&manager));
    // The four callbacks forward straight to SalesHistory, as in the application, so the history's
    // import and refund keys decide what counts as new.
    instance->hasImported = [&](const QString& key) { return history.hasImported(key); };
    instance->hasRefund = [&](const QString& key) { return history.hasRefund(key); };
    instance->receive = [&](const Order& order, const QString& key, bool notify) {
        history.record(order, false, key, notify);
    };
    // The unnamed bool argument is dropped here.
    instance->receiveRefund = [&](const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                  const Decimal& amount, const QString& currency, bool,
                                  const std::optional<Decimal>& tax) {
        history.recordRefund(refundKey, saleKey, date, amount, currency, tax);
    };
    instance->receiveSubscriptions = [&](const SubscriptionCollection& c) { history.updateSubscriptions(c); };
    awaitTask(instance->sync(connection.id, true));

    EXPECT_TRUE(instance->statuses().isEmpty()) << instance->statuses().value(connection.id).toStdString();
    ASSERT_EQ(history.sales().size(), 2u);
    EXPECT_EQ(history.sales()[0].externalID, u"stripe:test:ch_1");
    // The tax of 20 comes from invoice in_1.
    EXPECT_EQ(history.sales()[0].tax, Decimal(20));
    EXPECT_EQ(history.sales()[1].externalID, u"stripe:test:ch_old");
    ASSERT_EQ(history.refunds().size(), 2u);
    EXPECT_EQ(history.refunds()[0].amount, Decimal(60));
    EXPECT_EQ(history.refunds()[0].tax, Decimal(10)); // half the sale's tax
    ASSERT_EQ(history.subscriptionCollections().size(), 1u);
    EXPECT_EQ(history.subscriptionCollections()[0].mrr(QStringLiteral("EUR"), now), Decimal(25));

    // A second pass changes nothing: everything is recognised by its import key.
    now = now.addSecs(60);
    awaitTask(instance->sync(connection.id, true));
    EXPECT_EQ(history.sales().size(), 2u);
    EXPECT_EQ(history.refunds().size(), 2u);
    EXPECT_EQ(server.requests("/v1/charges/ch_old").size(), 1); // recorded refunds fetch nothing

    // The source is destroyed before its key is removed from the keyring.
    instance.reset();
    awaitTask(keyring.remove(connection.id));
}
