// The Dodo Payments sync cycle and poll loop against a local server.

#include "DodoTestSupport.h"

using namespace dodo_test;

namespace {

// Seconds in one day, for offsets passed to the sale, at and refund helpers.
constexpr qint64 day = 86'400;

Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

} // namespace

// On a first sync every sale in the window is recorded with notify off. Recording order follows
// codePointLess on the creation texts, with ties kept in listed order: pay_b and pay_c share a
// text and keep b before c. pay_fraction's ".500Z" sorts before pay_later's "Z" text.
TEST_F(DodoTest, FirstSyncRecordsTheWindowQuietlyThenLaterSalesPrint)
{
    DodoConnection c = connection();
    storeConnections({ c });
    // Listed out of order; two share a creation text and keep their listed order.
    // A fraction sorts before "Z" although it is later.
    std::vector<JsonValue> listed {
        sale(test, QStringLiteral("pay_b"), -2 * day, 200),
        sale(test, QStringLiteral("pay_a"), -3 * day, 100),
        sale(test, QStringLiteral("pay_c"), -2 * day, 300),
        listedPayment(QStringLiteral("pay_free"), at(-day), 0),
    };
    const QString tie = at(-day + 10);
    JsonValue later = listedPayment(QStringLiteral("pay_later"), tie, 500);
    JsonValue fraction = listedPayment(QStringLiteral("pay_fraction"), tie.chopped(1) + QStringLiteral(".500Z"), 500);
    servePayment(test, payment(QStringLiteral("pay_later"), tie, 500), lines("EUR", {}));
    servePayment(test, payment(QStringLiteral("pay_fraction"), tie.chopped(1) + QStringLiteral(".500Z"), 500),
                 lines("EUR", {}));
    listed.push_back(later);
    listed.push_back(fraction);
    serveLists(test, listed);

    syncNow(c.id, false);
    EXPECT_TRUE(source().statuses().isEmpty()) << source().statuses().value(c.id).toStdString();
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "pay_a", "pay_b", "pay_c", "pay_fraction", "pay_later" }));
    for (const auto& s : recorder.sales)
        EXPECT_FALSE(s.notify);
    // A payment whose total is 0 is neither fetched nor recorded.
    EXPECT_TRUE(test.requests("/payments/pay_free").isEmpty()); // a total of 0 is never fetched

    // The window: 30 days before now, whole seconds, UTC.
    const QString since = QStringLiteral("2025-05-16T15:13:20Z");
    // Payments and refunds are both asked for with created_at_gte and status=succeeded.
    // Subscriptions are asked for by status=active only, with no window.
    EXPECT_EQ(queryOf(test.requests("/payments")[0]),
              (QStringList { "created_at_gte=" + since, "status=succeeded", "page_size=100", "page_number=0" }));
    EXPECT_EQ(queryOf(test.requests("/refunds")[0]),
              (QStringList { "created_at_gte=" + since, "status=succeeded", "page_size=100", "page_number=0" }));
    EXPECT_EQ(queryOf(test.requests("/subscriptions")[0]),
              (QStringList { "status=active", "page_size=100", "page_number=0" }));
    EXPECT_TRUE(live.requests().isEmpty());

    // The checkpoint: start of the sync and the newest listed payment (the free one counts).
    auto stored = storedConnections();
    ASSERT_EQ(stored.size(), 1u);
    // lastSync is the moment the sync started. lastSale is the newest readable creation time among
    // listed payments, here pay_fraction at −1 day + 10 s + 500 ms.
    EXPECT_EQ(stored[0].lastSync, now);
    EXPECT_EQ(stored[0].lastSale, now.addSecs(-day + 10).addMSecs(500));
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    // A test-mode connection's provider name gets the "· Test" suffix.
    EXPECT_EQ(recorder.snapshots[0].provider, u"Dodo Payments \u00B7 Test");

    // Days later: the window starts 30 days before the last sync; new sales print.
    const QDateTime firstSync = now;
    // The second window starts 30 days before the previous lastSync, not before the new now, so
    // nothing between the syncs is missed.
    now = now.addSecs(5 * day);
    listed.push_back(sale(test, QStringLiteral("pay_d"), -60, 400));
    serveLists(test, listed);
    syncNow(c.id, false);
    EXPECT_EQ(recorder.saleNumbers().last(), u"pay_d");
    EXPECT_EQ(recorder.sales.size(), 6u);
    // Once a connection has synced before, a new sale is recorded with notify on.
    EXPECT_TRUE(recorder.sales.back().notify);
    EXPECT_EQ(test.requests("/payments").last().queryValue(QStringLiteral("created_at_gte")),
              std::optional<QString>(firstSync.addSecs(-30 * day).toString(Qt::ISODate)));
    // Recorded payments cost no further request.
    EXPECT_EQ(test.requests("/payments/pay_a").size(), 1);
    EXPECT_EQ(storedConnections()[0].lastSale, now.addSecs(-60));

    // No listed payment with a readable date: lastSale stays.
    now = now.addSecs(60);
    serveLists(test, { with(listedPayment(QStringLiteral("pay_odd"), QStringLiteral("yesterday"), 0), {}) });
    syncNow(c.id, false);
    EXPECT_EQ(storedConnections()[0].lastSync, now);
    EXPECT_EQ(storedConnections()[0].lastSale, now.addSecs(-120));
}

// lastSync is set, so this is not a first sync and refunds notify. Pending refunds, refunds of
// another brand, and refund keys already recorded are passed over. A refunded payment is fetched
// and recorded as a silent sale first, even when it is older than the window.
TEST_F(DodoTest, RefundsAreHandedOverAfterTheirSaleWithTheBrandRule)
{
    DodoConnection c = connection(QStringLiteral("Shop"), QStringLiteral("bra_main"));
    c.lastSync = now.addSecs(-600);
    storeConnections({ c });
    // The refunded sale predates the window.
    servePayment(test, payment(QStringLiteral("pay_old"), at(-90 * day), 2000), lines("EUR", {}));
    servePayment(test, payment(QStringLiteral("pay_full"), at(-80 * day), 4999), lines("EUR", {}));
    JsonValue pending = refund(QStringLiteral("ref_pending"), QStringLiteral("pay_x"), at(-40),
                               JsonValue(std::int64_t(1)));
    pending.insert(QStringLiteral("status"), "pending");
    serveLists(test, {},
               {
                   refund(QStringLiteral("ref_full"), QStringLiteral("pay_full"), at(-30), nullptr, nullptr),
                   refund(QStringLiteral("ref_old"), QStringLiteral("pay_old"), at(-50), JsonValue(std::int64_t(1250))),
                   pending,
                   refund(QStringLiteral("ref_other"), QStringLiteral("pay_y"), at(-45), JsonValue(std::int64_t(1)),
                          "EUR", false, "bra_other"),
                   refund(QStringLiteral("ref_known"), QStringLiteral("pay_z"), at(-44), JsonValue(std::int64_t(1))),
               });
    recorder.refundKeys.insert(QStringLiteral("dodo:test:refund:ref_known"));

    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << source().statuses().value(c.id).toStdString();
    // Refunds are handled oldest first: ref_old at −50 s before ref_full at −30 s, so their sales
    // are recorded in that order as well.
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "pay_old", "pay_full" }));
    EXPECT_FALSE(recorder.sales[0].notify); // imported only for its refund
    EXPECT_FALSE(recorder.sales[1].notify);
    ASSERT_EQ(recorder.refunds.size(), 2u);
    const auto& r = recorder.refunds[0];
    EXPECT_EQ(r.refundKey, u"dodo:test:refund:ref_old");
    EXPECT_EQ(r.saleKey, u"dodo:test:pay_old");
    EXPECT_EQ(r.date, now.addSecs(-50));
    // The refund amount is in minor units, so 1250 becomes 12.50.
    EXPECT_EQ(r.amount, dec("12.50"));
    EXPECT_EQ(r.currency, u"EUR");
    EXPECT_TRUE(r.notify);
    // A full refund without amount or currency takes its payment's.
    EXPECT_EQ(recorder.refunds[1].refundKey, u"dodo:test:refund:ref_full");
    EXPECT_EQ(recorder.refunds[1].amount, dec("49.99"));
    EXPECT_EQ(recorder.refunds[1].currency, u"EUR");
    // Passed-over refunds cost no request.
    for (const char* path : { "/payments/pay_x", "/payments/pay_y", "/payments/pay_z" })
        EXPECT_TRUE(test.requests(path).isEmpty()) << path;
    // The refunds list never carries the brand.
    EXPECT_FALSE(test.requests("/refunds")[0].queryValue(QStringLiteral("brand_id")));
    EXPECT_EQ(test.requests("/payments")[0].queryValue(QStringLiteral("brand_id")), std::optional<QString>("bra_main"));

    // With all brands, the other brand's refund is handled too.
    DodoConnection all = connection(QStringLiteral("All"));
    storeConnections({ all });
    instance.reset();
    recorder = Recorder();
    servePayment(test, payment(QStringLiteral("pay_y"), at(-90 * day), 100, nullptr, "EUR", "bra_other"),
                 lines("EUR", {}));
    serveLists(test, {},
               { refund(QStringLiteral("ref_other"), QStringLiteral("pay_y"), at(-45), JsonValue(std::int64_t(100)),
                        "EUR", false, "bra_other") });
    syncNow(all.id);
    ASSERT_EQ(recorder.refunds.size(), 1u);
    EXPECT_EQ(recorder.refunds[0].saleKey, u"dodo:test:pay_y");
    EXPECT_FALSE(recorder.refunds[0].notify); // the first sync of this connection
}

// Each case makes one refund invalid: a partial refund with no amount, a currency differing only
// in case from its payment's, a date without a time, a zero amount, and a negative amount. Any of
// them fails the whole sync, which sets the status, counts one more retry attempt, sends no
// snapshot and leaves lastSync empty.
TEST_F(DodoTest, InvalidRefundsStopTheSync)
{
    DodoConnection c = connection();
    storeConnections({ c });
    servePayment(test, payment(QStringLiteral("pay_1"), at(-90 * day), 1000, nullptr, "USD"), lines("USD", {}));
    const QString invalid = QStringLiteral("Refund amount, date or currency is invalid.");
    const struct {
        const char* name;
        JsonValue refund;
    } cases[] = {
        { "partial without amount",
          refund(QStringLiteral("r"), QStringLiteral("pay_1"), at(-10), nullptr, nullptr, true) },
        { "currency in another case",
          refund(QStringLiteral("r"), QStringLiteral("pay_1"), at(-10), JsonValue(std::int64_t(100)), "usd") },
        { "unreadable date",
          refund(QStringLiteral("r"), QStringLiteral("pay_1"), QStringLiteral("2025-06-15"),
                 JsonValue(std::int64_t(100)), "USD") },
        // A refund of nothing, or of less than nothing, would add revenue.
        { "zero amount",
          refund(QStringLiteral("r"), QStringLiteral("pay_1"), at(-10), JsonValue(std::int64_t(0)), "USD") },
        { "negative amount",
          refund(QStringLiteral("r"), QStringLiteral("pay_1"), at(-10), JsonValue(std::int64_t(-500)), "USD") },
    };
    int attempt = 0;
    for (const auto& k : cases) {
        serveLists(test, {}, { k.refund });
        syncNow(c.id);
        ++attempt;
        EXPECT_EQ(source().statuses().value(c.id), invalid) << k.name;
        EXPECT_EQ(source().retry().attempts.value(c.id), attempt) << k.name;
        EXPECT_TRUE(recorder.refunds.empty()) << k.name;
        EXPECT_FALSE(storedConnections()[0].lastSync) << k.name;
        EXPECT_TRUE(recorder.snapshots.empty()) << k.name;
    }
    // The sale itself was recorded, once, without a receipt.
    ASSERT_EQ(recorder.saleNumbers(), QStringList { "pay_1" });
    EXPECT_FALSE(recorder.sales[0].notify);
}

// Whatever fails, the status holds the message, the attempt count and a retry date are set,
// lastSync stays empty and the connection leaves the syncing set.
TEST_F(DodoTest, FailuresKeepTheCheckpointAndBackOff)
{
    DodoConnection c = connection();
    storeConnections({ c });
    const QString notASale = QStringLiteral("The original payment is not a successful sale.");
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString status;
    } cases[] = {
        { "server error",
          [&] {
              serveLists(test, {});
              test.route("GET", "/refunds", statusReply(500));
          },
          QStringLiteral("Dodo Payments could not sync (HTTP 500).") },
        { "listed payment that is no sale",
          [&] {
              serveLists(test, { listedPayment(QStringLiteral("pay_1"), at(-10), 100) });
              // The listed payment's detail reports status failed, so it is not a successful sale
              // and the sync stops.
              servePayment(test, with(payment(QStringLiteral("pay_1"), at(-10), 100), { { "status", "failed" } }),
                           lines("EUR", {}));
          },
          notASale },
        { "refund of a payment that is no sale",
          [&] {
              serveLists(test, {},
                         { refund(QStringLiteral("r"), QStringLiteral("pay_1"), at(-10), JsonValue(std::int64_t(1))) });
          },
          notASale },
        { "history cannot record",
          [&] {
              servePayment(test, payment(QStringLiteral("pay_1"), at(-10), 100), lines("EUR", {}));
              // The recorder's receiver reports a failure, and that text becomes the connection's
              // status.
              recorder.receiveFailure = QStringLiteral("The sales history could not be saved.");
          },
          QStringLiteral("The sales history could not be saved.") },
    };
    int attempt = 0;
    for (const auto& k : cases) {
        k.arrange();
        syncNow(c.id);
        ++attempt;
        EXPECT_EQ(source().statuses().value(c.id), k.status) << k.name;
        EXPECT_EQ(source().retry().attempts.value(c.id), attempt) << k.name;
        EXPECT_TRUE(source().retry().dates.contains(c.id)) << k.name;
        EXPECT_FALSE(storedConnections()[0].lastSync) << k.name;
        EXPECT_TRUE(source().syncing().isEmpty()) << k.name;
    }

    // Backing off: an unforced sync waits for its date; a forced one goes now and clears it.
    test.clearRequests();
    syncNow(c.id, false);
    EXPECT_TRUE(test.requests().isEmpty());
    recorder.receiveFailure.reset();
    syncNow(c.id, true);
    EXPECT_FALSE(source().statuses().contains(c.id));
    EXPECT_FALSE(source().retry().attempts.contains(c.id));
    EXPECT_FALSE(source().retry().dates.contains(c.id));
    EXPECT_EQ(storedConnections()[0].lastSync, now);
    EXPECT_EQ(recorder.saleNumbers(), QStringList { "pay_1" });
}

// Sales and refunds created after connectedAt notify even on a first sync that ends in failure.
// Sales in the window from before connecting stay silent.
TEST_F(DodoTest, SalesAfterConnectingPrintEvenWhileTheFirstSyncKeepsFailing)
{
    DodoConnection c = connection();
    c.connectedAt = now.addSecs(-3600);
    storeConnections({ c });
    // A partial refund without its amount stops every sync of this window.
    servePayment(test, payment(QStringLiteral("pay_r"), at(-90 * day), 100), lines("EUR", {}));
    serveLists(
        test,
        { sale(test, QStringLiteral("pay_before"), -7200, 100), sale(test, QStringLiteral("pay_after"), -60, 100) },
        { refund(QStringLiteral("r1"), QStringLiteral("pay_r"), at(-30), nullptr, nullptr, true),
          refund(QStringLiteral("r0"), QStringLiteral("pay_r"), at(-3000), JsonValue(std::int64_t(10))) });

    // Refunds run oldest first, so r0 at −3000 s, which is after connecting at −3600 s, is
    // recorded before r1 stops the sync.
    syncNow(c.id);
    EXPECT_EQ(source().statuses().value(c.id), u"Refund amount, date or currency is invalid.");
    // pay_r comes last because it is imported only when its refund is reached, after the listed
    // sales.
    ASSERT_EQ(recorder.saleNumbers(), (QStringList { "pay_before", "pay_after", "pay_r" }));
    EXPECT_FALSE(recorder.sales[0].notify); // part of the 30 days before connecting
    EXPECT_TRUE(recorder.sales[1].notify); // a new sale
    EXPECT_FALSE(recorder.sales[2].notify); // imported for its refund
    ASSERT_EQ(recorder.refunds.size(), 1u);
    EXPECT_TRUE(recorder.refunds[0].notify); // a refund made after connecting prints too
}

// Only rows with status active are kept, in listed order: sub_off is on hold and dropped. A
// trialing subscription stays in the snapshot with the Trial reason instead of an amount. A live
// connection's provider has no suffix.
TEST_F(DodoTest, SnapshotsCarryActiveSubscriptionsInListOrder)
{
    DodoConnection c = connection(QStringLiteral("Newsletter"), {}, false);
    storeConnections({ c });
    JsonValue trialing = subscription(QStringLiteral("sub_trial"), 900);
    trialing.insert(QStringLiteral("created_at"), at(-day, true));
    trialing.insert(QStringLiteral("trial_period_days"), 14);
    serveLists(live, {}, {},
               { subscription(QStringLiteral("sub_b"), 12000, "Year"),
                 with(subscription(QStringLiteral("sub_off"), 500), { { "status", "on_hold" } }),
                 subscription(QStringLiteral("sub_a"), 1000), trialing });
    syncNow(c.id);
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    const SubscriptionCollection& snapshot = recorder.snapshots[0];
    EXPECT_EQ(snapshot.serviceID, c.id);
    EXPECT_EQ(snapshot.service, u"Newsletter");
    EXPECT_EQ(snapshot.provider, u"Dodo Payments");
    EXPECT_EQ(snapshot.updatedAt, now);
    ASSERT_EQ(snapshot.subscriptions.size(), 3u);
    EXPECT_EQ(snapshot.subscriptions[0].id, u"sub_b");
    // sub_b bills 12000 minor units a year: 120 divided by 12 gives 10 a month.
    EXPECT_EQ(snapshot.subscriptions[0].monthlyAmount, std::optional<Decimal>(Decimal(10)));
    EXPECT_EQ(snapshot.subscriptions[1].id, u"sub_a");
    EXPECT_EQ(snapshot.subscriptions[2].exclusionReason, std::optional<QString>(QStringLiteral("Trial")));

    // No subscriptions still gives a snapshot, with no rows.
    serveLists(live, {});
    syncNow(c.id);
    ASSERT_EQ(recorder.snapshots.size(), 2u);
    EXPECT_TRUE(recorder.snapshots[1].subscriptions.empty());
}

// A keyring read that fails is kept for the run: a second unforced sync reads nothing and sends no
// request, and no retry attempt is counted. A forced sync reads again. Once a key is held, even
// forced syncs do not read again, so the read count stays at 2.
TEST_F(DodoTest, KeyringIsAskedOncePerRunUnlessForced)
{
    DodoConnection c = connection();
    keys->items.remove(c.id);
    storeConnections({ c });
    serveLists(test, {});

    syncNow(c.id, false);
    syncNow(c.id, false);
    EXPECT_EQ(keys->reads, 1);
    EXPECT_EQ(source().statuses().value(c.id), u"Keyring access was not granted. Reconnect to restore access.");
    EXPECT_FALSE(source().retry().attempts.contains(c.id));
    EXPECT_TRUE(test.requests().isEmpty());

    keys->items.insert(c.id, QString::fromLatin1(apiKey));
    syncNow(c.id, true);
    EXPECT_EQ(keys->reads, 2);
    EXPECT_FALSE(source().statuses().contains(c.id));
    syncNow(c.id, true);
    EXPECT_EQ(keys->reads, 2);
}

TEST_F(DodoTest, NothingHappensWithoutCallbacksOrWhileSyncing)
{
    DodoConnection c = connection();
    storeConnections({ c });
    serveLists(test, {});
    // Without a refund callback, a sync does nothing, not even a keyring read. An unknown
    // connection id does nothing either.
    source().receiveRefund = nullptr;
    syncNow(c.id);
    syncNow(QStringLiteral("UNKNOWN"));
    EXPECT_TRUE(test.requests().isEmpty());
    EXPECT_EQ(keys->reads, 0);

    // attach puts the recorder's callbacks back on the source.
    recorder.attach(source());
    test.route("GET", "/payments", [](const FixtureServer::Request& r) {
        FixtureServer::Response response = listHandler({})(r);
        response.delayMs = 200;
        return response;
    });
    // The 200 ms delay keeps the first sync running, so the second call finds the id in the
    // syncing set and returns at once.
    auto first = source().sync(c.id, true);
    EXPECT_TRUE(source().syncing().contains(c.id));
    syncNow(c.id, true); // returns at once, changing nothing
    awaitTask(std::move(first));
    EXPECT_EQ(test.requests("/payments").size(), 1);
    EXPECT_TRUE(source().syncing().isEmpty());
    EXPECT_EQ(recorder.snapshots.size(), 1u);
}

// Disconnecting while the refund's payment is in flight drops the rest of that sync: no refund, no
// snapshot, no status, no retry attempts, and no stored connection. Only a sale recorded before
// the disconnect remains.
TEST_F(DodoTest, DisconnectWhileSyncingLeavesNoTrace)
{
    DodoConnection c = connection();
    storeConnections({ c });
    servePayment(test, payment(QStringLiteral("pay_r"), at(-90 * day), 100), lines("EUR", {}));
    serveLists(test, { sale(test, QStringLiteral("pay_1"), -100, 100) },
               { refund(QStringLiteral("r1"), QStringLiteral("pay_r"), at(-30), JsonValue(std::int64_t(100))) });
    // The refund's payment is on its way when the connection goes.
    test.route("GET", "/payments/pay_r", [&](const FixtureServer::Request&) {
        FixtureServer::Response response = FixtureServer::Response::json(
            payment(QStringLiteral("pay_r"), at(-90 * day), 100).toJson());
        response.delayMs = 300;
        return response;
    });
    auto running = source().sync(c.id, true);
    ASSERT_TRUE(waitUntil([&] { return test.requests("/payments/pay_r").size() == 1; }));
    awaitTask(source().disconnect(c.id));
    awaitTask(std::move(running));
    EXPECT_EQ(recorder.saleNumbers(), QStringList { "pay_1" }); // recorded before the disconnect
    EXPECT_TRUE(recorder.refunds.empty());
    EXPECT_TRUE(recorder.snapshots.empty());
    EXPECT_TRUE(source().statuses().isEmpty());
    EXPECT_TRUE(source().syncing().isEmpty());
    EXPECT_TRUE(source().retry().attempts.isEmpty());
    EXPECT_TRUE(storedConnections().empty());
}

// Each sweep syncs every stored connection: A through the test server, and B, which is live,
// through the live server. Calling start again replaces the running loop, so counts grow once per
// sweep and A and B stay within one of each other.
TEST_F(DodoTest, PollLoopSyncsEveryConnectionAgain)
{
    DodoConnection a = connection(QStringLiteral("A"));
    DodoConnection b = connection(QStringLiteral("B"), {}, false);
    storeConnections({ a, b });
    serveLists(test, {});
    serveLists(live, {});
    source().setPollInterval(std::chrono::milliseconds(100));
    QHash<QString, int> snapshots;
    source().receiveSubscriptions = [&](const SubscriptionCollection& collection) { ++snapshots[collection.service]; };
    source().start();
    source().start(); // replaces the first loop
    ASSERT_TRUE(waitUntil([&] { return snapshots.value(QStringLiteral("B")) >= 3; }));
    EXPECT_LE(std::abs(snapshots.value(QStringLiteral("A")) - snapshots.value(QStringLiteral("B"))), 1);
    // Each sweep lists each connection once.
    EXPECT_LE(std::abs(int(test.requests("/payments").size()) - snapshots.value(QStringLiteral("A"))), 1);
    instance.reset(); // the loop ends by itself once the source is gone
    // Runs the event loop so that a loop still scheduled after the reset can finish.
    spin(250);
}

// ---- stored list ----

TEST_F(DodoTest, StoredListReadsBackAndUnreadableListsStartEmpty)
{
    // Neither connection has a lastSale, so that key is not written, and only c has a lastSync, so
    // that key appears once.
    DodoConnection c = DodoConnection::make(QStringLiteral("Shop"), false, QString());
    c.lastSync = QDateTime::fromMSecsSinceEpoch(1'750'000'000'250, Qt::UTC);
    DodoConnection fresh = DodoConnection::make(QStringLiteral("Fresh"), true, QStringLiteral("bra_1"));
    storeConnections({ c, fresh });
    const QByteArray stored = *defaults->data(QStringLiteral("dodoConnections"));
    EXPECT_FALSE(stored.contains("lastSale"));
    EXPECT_EQ(stored.count("lastSync"), 1);
    ASSERT_EQ(source().connections().size(), 2);
    EXPECT_EQ(source().connections()[0].brandID, QString());
    EXPECT_EQ(source().connections()[0].lastSync, c.lastSync);
    EXPECT_FALSE(source().connections()[0].lastSale);
    EXPECT_EQ(source().connections()[1].brandID, u"bra_1");
    EXPECT_TRUE(source().connections()[1].testMode);
    // A date is seconds since 2001 as a JSON number.
    EXPECT_TRUE(stored.contains("\"lastSync\":771692800.25")) << stored.constData();

    // Text that is not JSON, or a list whose entry lacks keys the decoder needs, is not read at
    // all. The source starts with an empty list instead of failing.
    for (const QByteArray& bad :
         { QByteArray("not json"), QByteArray(R"([{"id":"A","name":"Shop","testMode":false}])") }) {
        instance.reset();
        defaults->setData(QStringLiteral("dodoConnections"), bad);
        EXPECT_TRUE(source().connections().isEmpty()) << bad.constData();
    }
    instance.reset();
    defaults->remove(QStringLiteral("dodoConnections"));
    EXPECT_TRUE(source().connections().isEmpty());
    EXPECT_TRUE(source().statuses().isEmpty());
}

// A sale whose line item name alone passes 16 MiB is refused while its line
// items arrive: nothing is recorded and the checkpoint stays. A reply of exactly
// 16 MiB is taken.
TEST_F(DodoTest, AReplyBodyPastSixteenMebibytesIsRefused)
{
    // lastSync is set, so a refused reply can be checked to leave it unchanged.
    DodoConnection c = connection();
    c.lastSync = now.addSecs(-600);
    storeConnections({ c });
    const QString created = at(-60);
    servePayment(test, payment(QStringLiteral("pay_long"), created, 500), lines("EUR", {}));
    serveLists(test, { listedPayment(QStringLiteral("pay_long"), created, 500) });
    // Builds a line-items body whose only variable part is one item's name. bodyOfSize grows that
    // name until the body reaches the requested length.
    const auto lineItems = [](const QString& name) {
        return lines("EUR", { lineItem(QStringLiteral("li_long"), name, nullptr, 500, 0) }).toJson();
    };

    // One byte past replyLimit is refused while the line items are read. The sync stops with the
    // unexpected-response status, records no sale and keeps lastSync.
    test.route("GET", "/payments/pay_long/line-items",
               FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit + 1, lineItems)));
    syncNow(c.id);
    EXPECT_EQ(source().statuses().value(c.id),
              u"Dodo Payments returned an unexpected response. Sync will retry; no checkpoint was advanced.");
    EXPECT_TRUE(recorder.sales.empty());
    EXPECT_EQ(storedConnections()[0].lastSync, c.lastSync);

    // A body of exactly replyLimit bytes is accepted and the sale is recorded.
    test.route("GET", "/payments/pay_long/line-items",
               FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit, lineItems)));
    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << source().statuses().value(c.id).toStdString();
    ASSERT_EQ(recorder.sales.size(), 1u);
    // The name's length is the limit minus the length of the same body with an empty name, which
    // shows the whole name arrived.
    EXPECT_EQ(recorder.sales[0].order.items.at(0).name.size(), testsupport::replyLimit - lineItems({}).size());
    EXPECT_EQ(storedConnections()[0].lastSync, now);
}
