// The Stripe sync cycle, the poll loop, connect, disconnect and rename, and the
// stored connection list, against a local server.

#include "StripeTestSupport.h"

#include <QElapsedTimer>

using namespace stripe_test;

namespace {

// Seconds in one day; the tests move timestamps by whole days using this.
constexpr qint64 day = 86'400;

// Reads the lower bound of the creation window from a list request. If the request has no such
// parameter, it gives a null QString, so comparing it with a number fails.
QString createdGte(const FixtureServer::Request& request)
{
    return request.queryValue(QStringLiteral("created[gte]")).value_or(QString());
}

} // namespace

TEST_F(StripeTest, FirstSyncRecordsTheWindowQuietlyThenLaterSalesPrint)
{
    // This connection has no lastSync, which makes this its first sync. That first pass reaches
    // back 30 days from now and records sales without printing them.
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    // Listed out of order; two share a creation time and keep their listed order.
    serve("/v1/charges",
          { charge(QStringLiteral("ch_b"), t - 2 * day, 200), charge(QStringLiteral("ch_a"), t - 3 * day, 100),
            charge(QStringLiteral("ch_c"), t - 2 * day, 300),
            with(charge(QStringLiteral("ch_failed"), t - day, 900), { { "status", "failed" } }) });
    serve("/v1/refunds", {});
    serve("/v1/subscriptions", {});

    // An unforced sync. Nothing has failed yet, so no back-off date holds it.
    syncNow(connection.id, false);
    // Sales arrive sorted by creation time: ch_a at t-3d, then ch_b and ch_c, which tie at t-2d
    // and keep their listed order. ch_failed is left out because its status is failed.
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "ch_a", "ch_b", "ch_c" }));
    for (const auto& sale : recorder.sales)
        EXPECT_FALSE(sale.notify);
    // The first window starts 30 days before now: t - 30*86400 = t - 2592000.
    EXPECT_EQ(createdGte(server.requests("/v1/charges")[0]), QString::number(t - 30 * day));
    EXPECT_EQ(createdGte(server.requests("/v1/refunds")[0]), QString::number(t - 30 * day));
    // The subscription list asks only for active subscriptions, with discounts expanded at both
    // the subscription and the item level.
    EXPECT_EQ(queryOf(server.requests("/v1/subscriptions")[0]),
              (QStringList { "limit=100", "status=active", "expand[]=data.discounts",
                             "expand[]=data.items.data.discounts" }));
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    EXPECT_TRUE(recorder.snapshots[0].subscriptions.empty());
    // The provider label joins the service name "Stripe" and the connection's name with a middle
    // dot.
    EXPECT_EQ(recorder.snapshots[0].provider, QStringLiteral("Stripe \u00B7 Test"));

    // The checkpoint: start of the sync and the newest settled charge, saved.
    auto stored = storedConnections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].lastSync, now);
    // lastSale is t-2d, the newest settled charge. ch_failed at t-d is newer but not settled, so
    // it does not count.
    EXPECT_EQ(stored[0].lastSale, QDateTime::fromSecsSinceEpoch(t - 2 * day, Qt::UTC));
    EXPECT_EQ(source().connections()[0].lastSync, now);

    // Days later: the window starts 30 days before the last sync, new sales print.
    const QDateTime firstSync = now;
    // Five days later, the window starts 30 days before the previous lastSync, not before the new
    // now.
    now = now.addSecs(5 * day);
    serve("/v1/charges",
          { charge(QStringLiteral("ch_a"), t - 3 * day, 100), charge(QStringLiteral("ch_d"), t + 4 * day, 400) });
    syncNow(connection.id, false);
    // ch_a comes back in the second window but is not recorded twice. Only ch_d is new.
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "ch_a", "ch_b", "ch_c", "ch_d" }));
    // After the first sync, new sales are printed.
    EXPECT_TRUE(recorder.sales.back().notify);
    EXPECT_EQ(createdGte(server.requests("/v1/charges").last()),
              QString::number(firstSync.toSecsSinceEpoch() - 30 * day));
    stored = storedConnections();
    EXPECT_EQ(stored[0].lastSync, now);
    EXPECT_EQ(stored[0].lastSale, QDateTime::fromSecsSinceEpoch(t + 4 * day, Qt::UTC));

    // A pass without settled charges keeps lastSale.
    now = now.addSecs(60);
    // An empty charges page gives nothing to move lastSale forward, but lastSync still moves to
    // the time of this pass.
    serve("/v1/charges", {});
    syncNow(connection.id, false);
    EXPECT_EQ(storedConnections()[0].lastSale, QDateTime::fromSecsSinceEpoch(t + 4 * day, Qt::UTC));
    EXPECT_EQ(storedConnections()[0].lastSync, now);
}

TEST_F(StripeTest, RefundsAreHandedOverAfterTheirSale)
{
    StripeConnection connection = testConnection();
    // A lastSync ten minutes ago makes this a later sync, so new sales are printed.
    connection.lastSync = now.addSecs(-600);
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges", { charge(QStringLiteral("ch_new"), t - 100, 2500) });
    serve("/v1/refunds",
          {
              refund(QStringLiteral("re_old"), QStringLiteral("ch_old"), t - 50, 1000),
              with(refund(QStringLiteral("re_pending"), QStringLiteral("ch_x"), t - 60, 100),
                   { { "status", "pending" } }),
              without(refund(QStringLiteral("re_nostatus"), QStringLiteral("ch_y"), t - 61, 100), { "status" }),
              refund(QStringLiteral("re_known"), QStringLiteral("ch_z"), t - 70, 100),
          });
    serve("/v1/subscriptions", {});
    // The refunded sale is older than the window.
    serveObject("/v1/charges/ch_old", charge(QStringLiteral("ch_old"), t - 90 * day, 1000));
    // Marks re_known as already recorded, so the sync skips it without fetching its charge.
    recorder.refundKeys.insert(QStringLiteral("stripe:test:refund:re_known"));

    // A forced sync. These tests use it to sync even while a back-off date is pending.
    syncNow(connection.id);
    // ch_old comes from its own charge fetch, after the window's sales, because its refund needs a
    // sale to attach to.
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "ch_new", "ch_old" }));
    EXPECT_TRUE(recorder.sales[0].notify);
    EXPECT_FALSE(recorder.sales[1].notify); // imported only for its refund
    // Only re_old is handed over. re_pending is not settled, re_nostatus has no status, and
    // re_known is already recorded.
    ASSERT_EQ(recorder.refunds.size(), 1u);
    const auto& r = recorder.refunds[0];
    // The keys have the form "stripe:" + mode + ":" for sales, with "refund:" added for refunds.
    // The mode here is "test".
    EXPECT_EQ(r.refundKey, u"stripe:test:refund:re_old");
    EXPECT_EQ(r.saleKey, u"stripe:test:ch_old");
    EXPECT_EQ(r.date, QDateTime::fromSecsSinceEpoch(t - 50, Qt::UTC));
    // 1000 minor units of EUR become 10.
    EXPECT_EQ(r.amount, Decimal(10));
    EXPECT_EQ(r.currency, u"EUR");
    EXPECT_TRUE(r.notify);
    // Only the unrecorded refund's charge was fetched.
    EXPECT_EQ(server.requests("/v1/charges/ch_z").size(), 0);
    EXPECT_EQ(server.requests("/v1/charges/ch_x").size(), 0);
    EXPECT_EQ(server.requests("/v1/charges/ch_old").size(), 1);
}

TEST_F(StripeTest, AmountsAreReadInStripesOwnUnits)
{
    // Stripe counts ISK (and LYD) in hundredths, JPY in units and KWD in
    // thousandths, whatever the currency's usual digits.
    StripeConnection connection = testConnection();
    // A recent lastSync makes this a later sync with a short window.
    connection.lastSync = now.addSecs(-600);
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges",
          {
              with(charge(QStringLiteral("ch_isk"), t - 400, 1'250'000, "isk"), { { "invoice", "in_isk" } }),
              with(charge(QStringLiteral("ch_jpy"), t - 300, 5000, "jpy"), { { "payment_intent", "pi_jpy" } }),
              with(charge(QStringLiteral("ch_kwd"), t - 200, 12'340, "kwd"), { { "invoice", "in_kwd" } }),
              charge(QStringLiteral("ch_lyd"), t - 100, 4550, "lyd"),
          });
    // ISK 1,250,000 hundredths gives a paid total of 12500. The invoice's 250,000 gives a tax of
    // 2500.
    serveObject("/v1/invoices/in_isk", invoice(QStringLiteral("in_isk"), 1'250'000, 250'000, nullptr, "isk"));
    serveObject("/v1/invoices/in_kwd", invoice(QStringLiteral("in_kwd"), 12'340, 2340, nullptr, "kwd"));
    // ch_jpy has no invoice, so its tax, 500 yen, comes from the checkout session found through
    // its payment intent.
    serveObject("/v1/checkout/sessions", page({ checkoutSession(QStringLiteral("cs_jpy"), 5000, "jpy", 500) }, false));
    serve("/v1/refunds",
          { refund(QStringLiteral("re_isk"), QStringLiteral("ch_isk"), t - 50, 500'000, "isk"),
            refund(QStringLiteral("re_kwd"), QStringLiteral("ch_kwd"), t - 40, 1005, "kwd") });
    // The charges for the refunds are served on their own, for the case where their refunds need
    // them fetched.
    serveObject("/v1/charges/ch_isk", charge(QStringLiteral("ch_isk"), t - 400, 1'250'000, "isk"));
    serveObject("/v1/charges/ch_kwd", charge(QStringLiteral("ch_kwd"), t - 200, 12'340, "kwd"));
    serve("/v1/subscriptions",
          { subscription(QStringLiteral("sub_isk"), 99'000, "isk"),
            subscription(QStringLiteral("sub_kwd"), 3500, "kwd") });

    syncNow(connection.id);
    // One expected order per charge, in sale order. paidTax is empty where the charge has neither
    // an invoice nor a payment intent, as with ch_lyd.
    struct Sale {
        const char* currency;
        const char* paidTotal;
        std::optional<const char*> paidTax;
    };
    // KWD 12,340 thousandths gives 12.34. LYD 4550 hundredths gives 45.5, even though its usual
    // digits differ.
    const Sale expected[] = {
        { "ISK", "12500", "2500" }, { "JPY", "5000", "500" }, { "KWD", "12.34", "2.34" }, { "LYD", "45.5", {} }
    };
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "ch_isk", "ch_jpy", "ch_kwd", "ch_lyd" }));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Order& order = recorder.sales[i].order;
        EXPECT_EQ(order.currency, QString::fromLatin1(expected[i].currency));
        EXPECT_EQ(order.paidTotal, Decimal::fromString(expected[i].paidTotal)) << expected[i].currency;
        // An expected value without tax must meet an order whose paidTax is nullopt, not zero.
        EXPECT_EQ(order.paidTax, expected[i].paidTax ? Decimal::fromString(*expected[i].paidTax) : std::nullopt)
            << expected[i].currency;
    }
    ASSERT_EQ(recorder.refunds.size(), 2u);
    // 500,000 ISK hundredths gives 5000. Next, 1005 KWD thousandths gives 1.005.
    EXPECT_EQ(recorder.refunds[0].amount, Decimal(5000));
    EXPECT_EQ(recorder.refunds[0].currency, u"ISK");
    EXPECT_EQ(recorder.refunds[1].amount, Decimal::fromString("1.005"));
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    ASSERT_EQ(recorder.snapshots[0].subscriptions.size(), 2u);
    // A monthly amount is read in the same units: 99,000 ISK gives 990, and 3500 KWD gives 3.5.
    EXPECT_EQ(recorder.snapshots[0].subscriptions[0].monthlyAmount, Decimal(990));
    EXPECT_EQ(recorder.snapshots[0].subscriptions[1].monthlyAmount, Decimal::fromString("3.5"));
}

TEST_F(StripeTest, RefundedChargeIdStaysOnePathSegment)
{
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    // A charge id holding slashes, dots and a query sign. It must reach the server as one encoded
    // path segment.
    const QString odd = QStringLiteral("ch_1/../../account?x=1");
    serve("/v1/charges", {});
    serve("/v1/subscriptions", {});
    serve("/v1/refunds", { refund(QStringLiteral("re_1"), odd, t - 10, 100) });
    // Any path without a route gets the odd charge as its reply. The request is recorded under
    // whatever path the sync used.
    server.setFallback(
        [&](const FixtureServer::Request&) { return FixtureServer::Response::json(body(charge(odd, t - 20, 100))); });
    syncNow(connection.id);
    // No status means the sync finished without error.
    EXPECT_TRUE(source().statuses().isEmpty());
    // Each reserved character is percent-encoded: "/" becomes %2F, "?" becomes %3F and "=" becomes
    // %3D.
    ASSERT_EQ(server.requests("/v1/charges/ch_1%2F..%2F..%2Faccount%3Fx%3D1").size(), 1);
    ASSERT_EQ(recorder.refunds.size(), 1u);
    // The sale key keeps the raw, unencoded id.
    EXPECT_EQ(recorder.refunds[0].saleKey, QStringLiteral("stripe:test:") + odd);
}

TEST_F(StripeTest, FailuresKeepTheCheckpointAndBackOff)
{
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges", { charge(QStringLiteral("ch_1"), t - 100, 100) });
    serve("/v1/subscriptions", {});

    // The cases run in order and build on each other's state: each arrange changes only what it
    // needs. The attempt count grows across all of them.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString status;
    };
    const Case cases[] = {
        { "refund without charge",
          [&] {
              // A refund whose charge is null stops the sync with its own message.
              serve("/v1/refunds",
                    { with(refund(QStringLiteral("re_1"), QStringLiteral("x"), t - 10, 100),
                           { { "charge", nullptr } }) });
          },
          QStringLiteral("Stripe refund has no original charge.") },
        { "server error", [&] { server.route("GET", "/v1/refunds", statusReply(500)); },
          QStringLiteral("Stripe could not sync (HTTP 500).") },
        { "history cannot record",
          [&] {
              // Refunds work again, so this case fails only at the recorder.
              serve("/v1/refunds", {});
              // Clearing the recorder's sale keys makes ch_1 new again, so receiving it is
              // attempted and fails.
              recorder.saleKeys.clear(); // the sale is new again
              recorder.receiveFailure = QStringLiteral("The sales history could not be saved.");
          },
          QStringLiteral("The sales history could not be saved.") },
        { "snapshot cannot be recorded",
          [&] {
              // Sales are received again, so this case fails only when the snapshot is saved.
              recorder.receiveFailure.reset();
              recorder.snapshotFailure = QStringLiteral("Subscriptions could not be saved.");
          },
          QStringLiteral("Subscriptions could not be saved.") },
    };
    int attempt = 0;
    for (const Case& c : cases) {
        c.arrange();
        syncNow(connection.id);
        ++attempt;
        // The status text for each failure is shown as the sync gives it.
        EXPECT_EQ(source().statuses().value(connection.id), c.status) << c.name;
        // Each failure adds one retry attempt.
        EXPECT_EQ(source().retry().attempts.value(connection.id), attempt) << c.name;
        // A failed sync never sets lastSync, in memory or in storage.
        EXPECT_FALSE(source().connections()[0].lastSync) << c.name;
        EXPECT_FALSE(storedConnections()[0].lastSync) << c.name;
        // The syncing set is emptied on failure as well as on success.
        EXPECT_TRUE(source().syncing().isEmpty()) << c.name;
    }

    // Backing off: an unforced sync waits for its date; a forced one goes now.
    server.clearRequests();
    // While a back-off date is pending, an unforced sync sends no request at all.
    syncNow(connection.id, false);
    EXPECT_TRUE(server.requests().isEmpty());
    recorder.snapshotFailure.reset();
    // A forced sync that succeeds clears the status, the attempt count and the back-off date, and
    // saves the checkpoint.
    syncNow(connection.id, true);
    EXPECT_FALSE(source().statuses().contains(connection.id));
    EXPECT_FALSE(source().retry().attempts.contains(connection.id));
    EXPECT_FALSE(source().retry().dates.contains(connection.id));
    EXPECT_EQ(storedConnections()[0].lastSync, now);
}

TEST_F(StripeTest, SalesAfterConnectingPrintEvenWhileTheFirstSyncKeepsFailing)
{
    StripeConnection connection = testConnection();
    // Connected an hour ago, so charges from before that belong to the 30 days before connecting.
    connection.connectedAt = now.addSecs(-3600);
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges",
          { charge(QStringLiteral("ch_before"), t - 7200, 100), charge(QStringLiteral("ch_after"), t - 60, 100) });
    // A refund that stops every sync of this window.
    serve("/v1/refunds",
          { with(refund(QStringLiteral("re_1"), QStringLiteral("x"), t - 10, 100), { { "charge", nullptr } }) });
    serve("/v1/subscriptions", {});

    syncNow(connection.id);
    EXPECT_EQ(source().statuses().value(connection.id), u"Stripe refund has no original charge.");
    // Sales are handed over even though the pass as a whole fails.
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "ch_before", "ch_after" }));
    // t-7200 is before connectedAt (t-3600), so it is not printed.
    EXPECT_FALSE(recorder.sales[0].notify); // part of the 30 days before connecting
    // t-60 is after connecting, so it is printed even though no sync has succeeded yet.
    EXPECT_TRUE(recorder.sales[1].notify); // a new sale
}

TEST_F(StripeTest, SubscriptionsWithMoreItemsAreCompletedBeforeTheirRow)
{
    StripeConnection connection = testConnection(QStringLiteral("Newsletter"));
    storeConnections({ connection });
    serve("/v1/charges", {});
    serve("/v1/refunds", {});
    // Builds a subscription whose items page says has_more. That makes the sync fetch the rest of
    // the items for this subscription only.
    JsonValue partial = subscription(QStringLiteral("sub_big"), 1000);
    JsonValue firstItems = *partial.find(u"items");
    firstItems.insert(QStringLiteral("has_more"), true);
    partial.insert(QStringLiteral("items"), firstItems);
    serve("/v1/subscriptions", { partial, subscription(QStringLiteral("sub_small"), 500) });
    // A copy of the first item with a new id stands as the item that was missing from the first
    // page.
    JsonValue secondItem = firstItems.find(u"data")->arrayItems()[0];
    secondItem.insert(QStringLiteral("id"), "si_second");
    // The full item list holds both items, so sub_big adds up to two times 1000 minor units.
    serve("/v1/subscription_items", { firstItems.find(u"data")->arrayItems()[0], secondItem });

    syncNow(connection.id);
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    const SubscriptionCollection& snapshot = recorder.snapshots[0];
    EXPECT_EQ(snapshot.serviceID, connection.id);
    EXPECT_EQ(snapshot.service, u"Newsletter");
    EXPECT_EQ(snapshot.updatedAt, now);
    ASSERT_EQ(snapshot.subscriptions.size(), 2u);
    EXPECT_EQ(snapshot.subscriptions[0].id, u"sub_big");
    // Two items of 10 each give 20. Without the extra item fetch it would be 10.
    EXPECT_EQ(snapshot.subscriptions[0].monthlyAmount, Decimal(20));
    EXPECT_EQ(snapshot.subscriptions[1].monthlyAmount, Decimal(5));
    const auto itemRequests = server.requests("/v1/subscription_items");
    // Only sub_big needed its items completed. sub_small's page had no has_more.
    ASSERT_EQ(itemRequests.size(), 1);
    EXPECT_EQ(queryOf(itemRequests[0]),
              (QStringList { "limit=100", "subscription=sub_big", "expand[]=data.discounts" }));
}

TEST_F(StripeTest, KeyringIsAskedOncePerRunUnlessForced)
{
    StripeConnection connection = testConnection();
    // Removes the key from the keyring, so reading it fails.
    keys->items.remove(connection.id);
    storeConnections({ connection });
    serveEmptyAccount();

    // The first unforced sync reads the keyring. The second reuses the refusal from this run and
    // does not read again.
    syncNow(connection.id, false);
    syncNow(connection.id, false);
    EXPECT_EQ(keys->reads, 1);
    EXPECT_EQ(source().statuses().value(connection.id),
              u"Keyring access was not granted. Reconnect to restore access.");
    // A missing key is not counted as a failed attempt, so no back-off follows.
    EXPECT_FALSE(source().retry().attempts.contains(connection.id)); // not a failed attempt
    // Without a key, no request reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());

    keys->items.insert(connection.id, QString::fromLatin1(testKey));
    // A forced sync reads the keyring again, and the key is now there.
    syncNow(connection.id, true);
    EXPECT_EQ(keys->reads, 2);
    EXPECT_FALSE(source().statuses().contains(connection.id));
    // Once a key has been read, it is kept for the run.
    syncNow(connection.id, true); // the known key is used without a read
    EXPECT_EQ(keys->reads, 2);
}

TEST_F(StripeTest, NothingHappensWithoutCallbacksOrWhileSyncing)
{
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    serveEmptyAccount();
    // Without the subscriptions callback the sync does nothing: no key read, no request.
    source().receiveSubscriptions = nullptr;
    syncNow(connection.id);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(keys->reads, 0);

    // Restores every recorder callback on the source.
    recorder.attach(source());
    // Slows the charges reply by 200 ms so the first sync is still running when the second one
    // starts.
    server.route("GET", "/v1/charges", [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({}, "/v1/charges")(r);
        response.delayMs = 200;
        return response;
    });
    auto first = source().sync(connection.id, true);
    EXPECT_TRUE(source().syncing().contains(connection.id));
    // A sync for a connection already in the syncing set returns at once.
    syncNow(connection.id, true); // returns at once, changing nothing
    EXPECT_TRUE(source().syncing().contains(connection.id));
    awaitTask(std::move(first));
    // One charges request shows that the second sync did not start a pass of its own.
    EXPECT_EQ(server.requests("/v1/charges").size(), 1);
    EXPECT_TRUE(source().syncing().isEmpty());
    EXPECT_EQ(recorder.snapshots.size(), 1u);
}

TEST_F(StripeTest, DisconnectWhileSyncingLeavesNoTrace)
{
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    const qint64 t = now.toSecsSinceEpoch();
    serve("/v1/charges", { charge(QStringLiteral("ch_1"), t - 100, 100) });
    serve("/v1/subscriptions", {});
    // Holds the refunds reply for 300 ms so the disconnect lands in the middle of the sync.
    server.route("GET", "/v1/refunds", [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({}, "/v1/refunds")(r);
        response.delayMs = 300;
        return response;
    });
    auto running = source().sync(connection.id, true);
    // Waits until the refunds request has been sent, which means the charges have already been
    // read.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/v1/refunds").size() == 1; }));
    awaitTask(source().disconnect(connection.id));
    awaitTask(std::move(running));
    // The sale read before the disconnect is not handed over once the connection is gone.
    EXPECT_TRUE(recorder.sales.empty()); // the sale came after the disconnect
    EXPECT_TRUE(recorder.snapshots.empty());
    EXPECT_TRUE(source().statuses().isEmpty());
    EXPECT_TRUE(source().syncing().isEmpty());
    EXPECT_TRUE(source().retry().attempts.isEmpty());
    // The disconnect removes the stored entry and the key, and the late sync adds nothing back.
    EXPECT_TRUE(storedConnections().empty());
    EXPECT_FALSE(keys->items.contains(connection.id));
}

TEST_F(StripeTest, PollLoopSweepsEveryConnectionAndRestartsAsOne)
{
    StripeConnection a = testConnection(QStringLiteral("A"));
    StripeConnection b = testConnection(QStringLiteral("B"));
    b.accountID = QStringLiteral("acct_b");
    storeConnections({ a, b });
    serveEmptyAccount();
    // A short poll interval lets several sweeps run within the test.
    source().setPollInterval(std::chrono::milliseconds(150));
    // When each snapshot arrived, per connection.
    QElapsedTimer clock;
    clock.start();
    QHash<QString, QList<qint64>> arrivals;
    // Records, for each connection name, the elapsed time when its snapshot arrived.
    source().receiveSubscriptions = [&](const SubscriptionCollection& collection) {
        arrivals[collection.service].append(clock.elapsed());
    };
    source().start();
    // Starting again replaces the running loop rather than adding a second one.
    source().start(); // replaces the first loop
    // Waits for four snapshots of A, which means at least three gaps to check.
    ASSERT_TRUE(waitUntil([&] { return arrivals.value(QStringLiteral("A")).size() >= 4; }));
    // One loop: each connection once per sweep, sweeps 150 ms apart.
    for (const QString& name : { QStringLiteral("A"), QStringLiteral("B") }) {
        const QList<qint64> times = arrivals.value(name);
        for (qsizetype i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 140) << name.toStdString() << " synced twice in one sweep";
    }
    // Each sweep covers both connections, so their counts differ by at most one.
    EXPECT_LE(std::abs(arrivals.value(QStringLiteral("A")).size() - arrivals.value(QStringLiteral("B")).size()), 1);
    // With the source destroyed, the loop stops by itself. The spin gives it time to notice.
    instance.reset(); // the loop ends by itself once the source is gone
    spin(300);
}

// ---- stored list ----

TEST_F(StripeTest, UnreadableListIsKeptAsideAndReported)
{
    // One value that is not JSON, and one that is JSON but whose entry has no accountID. Both must
    // be kept aside as unreadable.
    const QByteArray cases[] = {
        "not json",
        R"([{"id":"A","name":"Shop","testMode":false}])", // lacks accountID
    };
    for (const QByteArray& stored : cases) {
        // Removes the copy left by the previous case so each case checks its own copy.
        defaults->remove(QStringLiteral("stripeConnections.unreadable"));
        defaults->setData(QStringLiteral("stripeConnections"), stored);
        // Destroying the instance makes the next source() call build a new one, which reads the
        // stored list again.
        instance.reset();
        EXPECT_TRUE(source().connections().isEmpty());
        EXPECT_EQ(defaults->data(QStringLiteral("stripeConnections.unreadable")), stored);
        // The storage problem is reported under its own status id, apart from any connection.
        EXPECT_EQ(source().statuses().value(source().storageStatusID()),
                  u"Saved Stripe connections could not be read. They were kept aside; reconnect your Stripe accounts.");
    }

    // The next save replaces the list, never the copy; another unreadable value
    // later gets a copy of its own.
    serveConnectable("acct_1");
    // Connecting saves a new list over the unreadable one.
    awaitTask(source().connect(QStringLiteral("Shop"), QString::fromLatin1(testKey)));
    EXPECT_EQ(storedConnections().size(), 1u);
    // The copy from the second case stays after the save.
    EXPECT_EQ(defaults->data(QStringLiteral("stripeConnections.unreadable")), cases[1]);
    // A successful save clears the storage status.
    EXPECT_FALSE(source().statuses().contains(source().storageStatusID()));

    // "[1]" is valid JSON but not a list of connections, so it is unreadable too.
    defaults->setData(QStringLiteral("stripeConnections"), "[1]");
    instance.reset();
    source();
    // The first copy is not overwritten.
    EXPECT_EQ(defaults->data(QStringLiteral("stripeConnections.unreadable")), cases[1]);
    // Counts every settings key with the copy prefix directly in the settings file. The new value
    // must have a key of its own.
    QSettings file(defaults->filePath(), QSettings::NativeFormat);
    int copies = 0;
    for (const QString& key : file.allKeys())
        copies += key.startsWith(QStringLiteral("stripeConnections.unreadable")) ? 1 : 0;
    EXPECT_EQ(copies, 2);
}

TEST_F(StripeTest, NoStoredListIsNoProblem)
{
    // With no list stored, the source starts empty with no status, and writes no list.
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(source().statuses().isEmpty());
    EXPECT_FALSE(defaults->isStored(QStringLiteral("stripeConnections")));
}

// ---- connect, disconnect, rename ----

TEST_F(StripeTest, ConnectRefusesNamesAndKeysThatCannotWork)
{
    // The same message is used for every refused name or key.
    const QString message = StripePayments::validationMessage();
    EXPECT_EQ(message,
              u"Enter a service name and a restricted Stripe key (rk_live_ or rk_test_) with read permissions.");
    EXPECT_EQ(message.size(), 94);
    // A blank name, an empty key, secret and publishable keys, a prefix not at the start, and an
    // unknown mode.
    const std::pair<const char*, const char*> cases[] = {
        { "   ", "rk_test_abc" },  { "Shop", "" },
        { "Shop", "sk_test_abc" }, { "Shop", "sk_live_abc" },
        { "Shop", "pk_live_abc" }, { "Shop", "x rk_test_abc" },
        { "Shop", "rk_prod_abc" },
    };
    for (const auto& [name, key] : cases) {
        try {
            awaitTask(source().connect(QString::fromLatin1(name), QString::fromLatin1(key)));
            ADD_FAILURE() << "accepted " << name << " / " << key;
        } catch (const DodoError& error) {
            EXPECT_EQ(error.message(), message) << key;
        }
    }
    // Refused input never reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(source().connections().isEmpty());
}

TEST_F(StripeTest, ConnectProvesTheKeyThenStoresAndSyncs)
{
    serveConnectable("acct_1");
    serveEmptyAccount();
    // Leading and trailing whitespace and newlines are trimmed from both the name and the key.
    awaitTask(source().connect(QStringLiteral("  My Shop\n"), QStringLiteral(" \n rk_test_secret \t")));

    // Collects the full request targets, queries included, in the order they were sent.
    const QStringList probes = [&] {
        QStringList paths;
        for (const auto& request : server.requests())
            paths.append(QString::fromLatin1(request.target));
        return paths;
    }();
    // The account is read first, then each list is probed with limit=1 to prove the key can read
    // it. The subscription probe uses the same expansions as a sync.
    EXPECT_EQ(
        probes,
        (QStringList { "/v1/account", "/v1/charges?limit=1", "/v1/refunds?limit=1",
                       "/v1/subscriptions?limit=1&expand%5B%5D=data.discounts&expand%5B%5D=data.items.data.discounts",
                       "/v1/invoices?limit=1", "/v1/checkout/sessions?limit=1" }));
    // Every request carries the trimmed key as a bearer token.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer rk_test_secret");

    ASSERT_EQ(source().connections().size(), 1);
    const StripeConnection connection = source().connections()[0];
    EXPECT_EQ(connection.name, u"My Shop");
    // The rk_test_ prefix sets test mode.
    EXPECT_TRUE(connection.testMode);
    EXPECT_EQ(connection.accountID, u"acct_1");
    // A new connection has no lastSync, so its first sync counts as the first sync.
    EXPECT_FALSE(connection.lastSync);
    EXPECT_EQ(connection.connectedAt, now);
    EXPECT_EQ(keys->items.value(connection.id), u"rk_test_secret");
    ASSERT_EQ(storedConnections().size(), 1u);
    EXPECT_EQ(storedConnections()[0].id, connection.id);
    // The key goes only to the keyring, never into the stored list.
    EXPECT_FALSE(defaults->data(QStringLiteral("stripeConnections"))->contains("rk_test"));

    // The first sync follows by itself, with the key from this run.
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; }));
    // The follow-up sync uses the key given to connect, so the keyring is never read.
    EXPECT_EQ(keys->reads, 0);
    EXPECT_EQ(storedConnections()[0].lastSync, now);

    // A live key gives a live connection.
    serveConnectable("acct_live");
    // The same account in live mode counts as a different connection.
    awaitTask(source().connect(QStringLiteral("Live"), QString::fromLatin1(liveKey)));
    EXPECT_FALSE(source().connections()[1].testMode);
}

TEST_F(StripeTest, ConnectRefusesAnAccountConnectedInTheSameMode)
{
    serveConnectable("acct_1");
    serveEmptyAccount();
    awaitTask(source().connect(QStringLiteral("Test shop"), QString::fromLatin1(testKey)));
    // Waits for the follow-up sync so its requests do not mix with those counted below.
    ASSERT_TRUE(waitUntil([&] { return recorder.snapshots.size() == 1; })); // the follow-up sync
    server.clearRequests();
    try {
        awaitTask(source().connect(QStringLiteral("Again"), QStringLiteral("rk_test_other")));
        ADD_FAILURE() << "connected twice";
    } catch (const DodoError& error) {
        EXPECT_EQ(error.message(), u"This Stripe account and environment are already connected.");
    }
    // The duplicate is found from the account id alone, before any list probe.
    ASSERT_EQ(server.requests().size(), 1); // refused before any probe
    EXPECT_EQ(server.requests()[0].path, "/v1/account");

    // The same account in the other mode is accepted.
    awaitTask(source().connect(QStringLiteral("Live shop"), QString::fromLatin1(liveKey)));
    EXPECT_EQ(source().connections().size(), 2);
}

TEST_F(StripeTest, ConnectStoresNothingWhenAProbeIsDenied)
{
    serveConnectable("acct_1");
    // A 403 on the invoices probe only. The query match leaves other invoice requests alone.
    server.route("GET", "/v1/invoices", QStringLiteral("limit=1"), statusReply(403));
    try {
        awaitTask(source().connect(QStringLiteral("Shop"), QString::fromLatin1(testKey)));
        ADD_FAILURE() << "connected without invoice access";
    } catch (const PaymentAPIError& error) {
        EXPECT_EQ(error.message(), u"Stripe denied access. Check the key's read permissions and reconnect.");
    }
    // The probes stop at the first refusal, so the checkout sessions probe is never sent.
    EXPECT_EQ(server.requests().size(), 5); // the account and four probes
    EXPECT_TRUE(server.requests("/v1/checkout/sessions").isEmpty());
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_FALSE(defaults->isStored(QStringLiteral("stripeConnections")));

    // A key store that refuses leaves nothing behind either.
    serveConnectable("acct_1");
    // The account and all probes succeed here. Saving the key is what fails.
    keys->refuseSave = true;
    EXPECT_THROW(awaitTask(source().connect(QStringLiteral("Shop"), QString::fromLatin1(testKey))), DodoError);
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_FALSE(defaults->isStored(QStringLiteral("stripeConnections")));
}

TEST_F(StripeTest, ReconnectKeepsTheConnectionOrRefusesAnotherAccount)
{
    StripeConnection connection = testConnection(QStringLiteral("Old name"));
    connection.accountID = QStringLiteral("acct_1");
    // An existing checkpoint that reconnecting must keep.
    connection.lastSync = now.addSecs(-day);
    connection.lastSale = now.addSecs(-2 * day);
    storeConnections({ connection });
    serveEmptyAccount();
    serve("/v1/charges", { charge(QStringLiteral("ch_new"), now.toSecsSinceEpoch() - 60, 100) });

    serveConnectable("acct_1");
    // Passing the connection's id reconnects it in place rather than adding a new connection.
    awaitTask(source().connect(QStringLiteral("New name"), QStringLiteral("rk_test_new"), connection.id));
    ASSERT_EQ(source().connections().size(), 1);
    const StripeConnection kept = source().connections()[0];
    EXPECT_EQ(kept.id, connection.id);
    EXPECT_EQ(kept.name, u"New name");
    // Reconnecting keeps the checkpoint, so the follow-up sync is not a first sync.
    EXPECT_EQ(kept.lastSale, connection.lastSale);
    EXPECT_EQ(keys->items.value(connection.id), u"rk_test_new");
    // The follow-up sync prints new sales.
    ASSERT_TRUE(waitUntil([&] { return !recorder.sales.empty(); }));
    // Because lastSync was kept, ch_new counts as new and is printed.
    EXPECT_TRUE(recorder.sales[0].notify);

    // Another account, or the same in the other mode: refused after every probe.
    for (const auto& [account, key] : { std::pair { "acct_2", "rk_test_x" }, std::pair { "acct_1", "rk_live_x" } }) {
        server.clearRequests();
        serveConnectable(account);
        try {
            awaitTask(source().connect(QStringLiteral("Other"), QString::fromLatin1(key), connection.id));
            ADD_FAILURE() << "reconnected to " << account;
        } catch (const DodoError& error) {
            EXPECT_EQ(error.message(), u"Use Add service for a different account or environment.");
        }
        // Unlike a duplicate on a fresh connect, a mismatch on reconnect is found only after the
        // account and all five probes.
        EXPECT_EQ(server.requests().size(), 6);
        // After a refused reconnect, the old key and name stay.
        EXPECT_EQ(keys->items.value(connection.id), u"rk_test_new");
        EXPECT_EQ(source().connections()[0].name, u"New name");
    }

    // A connection removed meanwhile comes back as a new one.
    awaitTask(source().disconnect(connection.id));
    serveConnectable("acct_1");
    // The old id no longer names a connection, so connecting adds a new one with a new id.
    awaitTask(source().connect(QStringLiteral("Back"), QString::fromLatin1(testKey), connection.id));
    ASSERT_EQ(source().connections().size(), 1);
    EXPECT_NE(source().connections()[0].id, connection.id);
}

TEST_F(StripeTest, DisconnectAndRename)
{
    StripeConnection connection = testConnection();
    storeConnections({ connection });
    serveEmptyAccount();
    // A failing refunds route leaves a status to check after disconnect.
    server.route("GET", "/v1/refunds", statusReply(500));
    syncNow(connection.id);
    ASSERT_TRUE(source().statuses().contains(connection.id));

    // A rename is trimmed and saved at once.
    source().rename(connection.id, QStringLiteral("  Renamed \n"));
    EXPECT_EQ(source().connections()[0].name, u"Renamed");
    EXPECT_EQ(storedConnections()[0].name, u"Renamed");
    // A blank name and an unknown id are both ignored, and nothing is saved.
    source().rename(connection.id, QStringLiteral("   "));
    source().rename(QStringLiteral("unknown"), QStringLiteral("X"));
    EXPECT_EQ(storedConnections()[0].name, u"Renamed");

    // If the keyring refuses to remove the key, the disconnect throws and the connection stays.
    keys->refuseRemove = true;
    EXPECT_THROW(awaitTask(source().disconnect(connection.id)), DodoError);
    EXPECT_EQ(source().connections().size(), 1);
    EXPECT_TRUE(keys->items.contains(connection.id));

    keys->refuseRemove = false;
    // A disconnect that succeeds clears the connection, its stored entry, status, retry state and
    // key.
    awaitTask(source().disconnect(connection.id));
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(storedConnections().empty());
    EXPECT_FALSE(source().statuses().contains(connection.id));
    EXPECT_FALSE(source().retry().attempts.contains(connection.id));
    EXPECT_FALSE(source().retry().dates.contains(connection.id));
    EXPECT_FALSE(keys->items.contains(connection.id));
}

// A charge whose description alone passes 16 MiB is refused while its page
// arrives: nothing is recorded and the checkpoint stays. A page of exactly
// 16 MiB is taken.
TEST_F(StripeTest, AReplyBodyPastSixteenMebibytesIsRefused)
{
    StripeConnection connection = testConnection();
    // A recent lastSync, so the stored checkpoint can be compared after the refused pass.
    connection.lastSync = now.addSecs(-600);
    storeConnections({ connection });
    serve("/v1/refunds", {});
    serve("/v1/subscriptions", {});
    const qint64 t = now.toSecsSinceEpoch();
    // Builds a one-charge page whose description is the only part that grows. bodyOfSize pads it
    // to an exact byte count.
    const auto chargesPage = [t](const QString& description) {
        return body(
            page({ with(charge(QStringLiteral("ch_long"), t - 60, 4900), { { "description", description } }) }, false));
    };

    // One byte over the limit.
    server.route("GET", "/v1/charges",
                 FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit + 1, chargesPage)));
    syncNow(connection.id);
    EXPECT_EQ(source().statuses().value(connection.id),
              u"Stripe returned an unexpected response. Sync will retry; no checkpoint was advanced.");
    EXPECT_TRUE(recorder.sales.empty());
    // The refused page leaves lastSync at its earlier value.
    EXPECT_EQ(storedConnections()[0].lastSync, connection.lastSync);

    // Exactly at the limit, the page is accepted.
    server.route("GET", "/v1/charges",
                 FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit, chargesPage)));
    syncNow(connection.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << source().statuses().value(connection.id).toStdString();
    ASSERT_EQ(recorder.sales.size(), 1u);
    // The description becomes the item name. Its length is the limit minus the size of the same
    // page with an empty description.
    EXPECT_EQ(recorder.sales[0].order.items.at(0).name.size(), testsupport::replyLimit - chargesPage({}).size());
    EXPECT_EQ(storedConnections()[0].lastSync, now);
}
