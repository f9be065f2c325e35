// The Polar sync cycle against a local Polar: requests and paging, the order
// import, refunds, the subscription snapshot and the checkpoints.

#include "PolarTestSupport.h"

using namespace polar_test;

namespace {

// Drives whole Polar sync passes against two local fixture servers, sandbox for test-mode
// connections and production for live ones, and checks what reaches the recorder: sales, refunds
// and subscription snapshots, plus the stored connection's checkpoints and its status text. serve
// installs list replies on a server, syncNow runs a pass for one connection id, and the fixture's
// now together with at(offset) builds timestamps relative to it. A pass reads the order, refund
// and subscription lists page by page and then the organization. A failed pass leaves a status,
// and the tests show lastSync stays where it was until a pass succeeds; day is 86,400 seconds.
constexpr qint64 day = 86'400;

Decimal dec(const char* text)
{
    // Dereferences without a check, so it is only given literals known to parse.
    return *Decimal::fromString(text);
}

// A page of a list that never ends, `maxPage` pages long, its orders all recent.
FixtureServer::Handler endless(std::int64_t maxPage, std::vector<JsonValue> records = {})
{
    // Every request gets the same page whatever page number it asks for, so paging ends only
    // through maxPage, the page cap or the date window.
    return [maxPage, records](const FixtureServer::Request&) {
        return FixtureServer::Response::json(page(records, maxPage));
    };
}

} // namespace

TEST_F(PolarTest, RequestsCarryTheOrganizationPageLimitAndVersionInOrder)
{
    PolarConnection c = connection();
    // A second, live connection under another organization, so a pass for one connection must
    // leave the other's server untouched.
    PolarConnection live = connection(QStringLiteral("Live"), false);
    live.organizationID = otherOrganization;
    storeConnections({ c, live });
    serve(sandbox, {});
    serve(production, {});
    // The live connection's organization request arrives at this path, under otherOrganization.
    production.route("GET", "/v1/organizations/" + otherOrganization.toUtf8(),
                     FixtureServer::Response::json(organizationObject(otherOrganization).toJson()));

    syncNow(c.id);
    // An empty status map means the pass succeeded; otherwise the status text is printed.
    EXPECT_TRUE(source().statuses().isEmpty()) << status(c.id).toStdString();
    EXPECT_TRUE(production.requests().isEmpty());
    // One request per list, each list fitting on its first page, plus the organization: four in
    // all, and none to production.
    ASSERT_EQ(sandbox.requests().size(), 4);
    const QString org = QStringLiteral("organization_id=") + organization;
    // Query parameters are compared in order: organization, page, a limit of 100, a list filter,
    // and then a newest-first sort for orders and refunds only.
    EXPECT_EQ(queryOf(sandbox.requests("/v1/orders/")[0]),
              (QStringList { org, "page=1", "limit=100", "paid=true", "sorting=-created_at" }));
    EXPECT_EQ(queryOf(sandbox.requests("/v1/refunds/")[0]),
              (QStringList { org, "page=1", "limit=100", "succeeded=true", "sorting=-created_at" }));
    EXPECT_EQ(queryOf(sandbox.requests("/v1/subscriptions/")[0]),
              (QStringList { org, "page=1", "limit=100", "active=true" }));
    // The organization is fetched fourth, with no query string.
    EXPECT_EQ(sandbox.requests()[3].path, "/v1/organizations/" + organization.toUtf8());
    EXPECT_FALSE(sandbox.requests()[3].hasQuery);
    // Every request carries the API version header and the connection's bearer token.
    for (const FixtureServer::Request& request : sandbox.requests()) {
        EXPECT_EQ(request.header("Polar-Version"), QByteArray("2026-10"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer polar_oat_1"));
    }

    syncNow(live.id);
    EXPECT_EQ(production.requests("/v1/orders/").size(), 1);
    // The live pass filters by the live connection's own organization.
    EXPECT_EQ(production.requests("/v1/orders/")[0].queryValue(QStringLiteral("organization_id")), otherOrganization);
}

TEST_F(PolarTest, PagingStopsAtTheLastPageOrTheFirstPageOlderThanTheWindow)
{
    PolarConnection c = connection();
    storeConnections({ c });
    // Forty days back, outside the 30-day import window.
    const QString old = at(-40 * day);
    // The expected number of order requests per list. A max page of 0 still costs one request, and
    // a page whose last order is older than the window ends paging even when more pages remain.
    const struct {
        const char* name;
        FixtureServer::Handler orders;
        int requests;
    } cases[] = {
        { "max page 0", endless(0), 1 },
        { "max page 1", endless(1), 1 },
        { "three pages", endless(3), 3 },
        { "last order older than the window", endless(5, { order("o_new", at(-day), 100), order("o_old", old, 100) }),
          1 },
        { "unreadable last date", endless(4, { order("o_new", at(-day), 100), order("o_odd", "2025-06-01", 100) }), 4 },
    };
    // Each case reinstalls the routes and clears the log so counts cover one pass, and pages must
    // be asked for as 1, 2, 3 in turn.
    for (const auto& k : cases) {
        serve(sandbox, {});
        sandbox.route("GET", "/v1/orders/", k.orders);
        sandbox.clearRequests();
        syncNow(c.id);
        EXPECT_EQ(sandbox.requests("/v1/orders/").size(), k.requests) << k.name;
        for (int i = 0; i < sandbox.requests("/v1/orders/").size(); ++i)
            EXPECT_EQ(sandbox.requests("/v1/orders/")[i].queryValue(QStringLiteral("page")), QString::number(i + 1))
                << k.name;
    }
    // The unreadable date failed the import; the one before it never reached the window.
    EXPECT_EQ(status(c.id), u"Polar returned an invalid order date, organization or amount. Sync will retry.");
}

TEST_F(PolarTest, AListPastItsThousandthPageFailsBeforeAnythingIsImported)
{
    PolarConnection c = connection();
    storeConnections({ c });
    serve(sandbox, { order("o_1", at(-day), 100) });
    // Refunds claim 5000 pages while the orders fit on one.
    sandbox.route("GET", "/v1/refunds/", endless(5000));

    syncNow(c.id);
    EXPECT_EQ(status(c.id), u"Polar history is too large to sync in one pass.");
    // Paging gives up after exactly 1000 refund pages, and the subscription list is never asked
    // for.
    EXPECT_EQ(sandbox.requests("/v1/refunds/").size(), 1000);
    EXPECT_EQ(sandbox.requests("/v1/refunds/").last().queryValue(QStringLiteral("page")), QStringLiteral("1000"));
    EXPECT_TRUE(sandbox.requests("/v1/subscriptions/").isEmpty());
    // The order already read is not imported, and lastSync stays unset.
    EXPECT_TRUE(recorder.sales.empty());
    EXPECT_FALSE(storedConnections().at(0).lastSync);
}

TEST_F(PolarTest, OrdersImportOldestFirstQuietlyUntilTheFirstSyncThenPrint)
{
    PolarConnection c = connection();
    storeConnections({ c });
    // Newest first, as Polar lists them; two share a creation text and keep
    // their listed order, and a fraction sorts as text: before "Z", although later.
    const QString tie = now.addSecs(-day).toString(Qt::ISODate);
    std::vector<JsonValue> orders {
        order("o_fraction", tie.chopped(1) + QStringLiteral(".500Z"), 500),
        order("o_tie_b", tie, 300),
        order("o_tie_a", tie, 200),
        order("o_early", at(-3 * day), 100),
        with(order("o_unpaid", at(-2 * day), 100), { { "paid", false } }),
        order("o_before_window", at(-31 * day), 100),
    };
    serve(sandbox, orders);

    // lastSync is still unset, so this counts as the first sync and nothing is printed.
    syncNow(c.id, false);
    EXPECT_TRUE(source().statuses().isEmpty()) << status(c.id).toStdString();
    // The unpaid order and the one from 31 days back are left out, and the rest are recorded
    // oldest first by creation text.
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "o_early", "o_fraction", "o_tie_b", "o_tie_a" }));
    for (const auto& sale : recorder.sales)
        EXPECT_FALSE(sale.notify) << sale.order.number.toStdString();
    auto stored = storedConnections();
    // lastSale is the newest imported order's time: the fractional one, a day back plus 500 ms.
    EXPECT_EQ(stored.at(0).lastSync, now);
    EXPECT_EQ(stored.at(0).lastSale, now.addSecs(-day).addMSecs(500));
    EXPECT_EQ(stored.at(0).importSince, c.importSince); // never moves

    // Later passes print what is new, and skip what the history holds.
    now = now.addSecs(3600);
    orders.insert(orders.begin(), order("o_new", at(-60), 700));
    serve(sandbox, orders);
    syncNow(c.id, false);
    ASSERT_EQ(recorder.sales.size(), 5u);
    EXPECT_EQ(recorder.sales.back().order.number, u"o_new");
    // Only the new order is printed, since lastSync is now set.
    EXPECT_TRUE(recorder.sales.back().notify);
    EXPECT_EQ(storedConnections().at(0).lastSale, now.addSecs(-60));

    // No paid order with a total: lastSale stays.
    serve(sandbox, { with(order("o_free", at(-10), 0), { { "paid", false } }) });
    syncNow(c.id);
    EXPECT_EQ(storedConnections().at(0).lastSale, now.addSecs(-60));
}

TEST_F(PolarTest, LaterSyncsPageBackThirtyDaysBeforeTheLastSyncOnly)
{
    PolarConnection c = connection();
    storeConnections({ c });
    serve(sandbox, {});
    // The first pass succeeds and sets lastSync.
    syncNow(c.id);
    now = now.addSecs(40 * day);
    syncNow(c.id); // still reads back to the start of the window
    now = now.addSecs(day);

    // The first page ends 35 days after the window opened: older than 30 days
    // before the last sync, so the next page is not needed.
    sandbox.route("GET", "/v1/orders/", endless(3, { order("o_1", at(-day), 100), order("o_2", at(-35 * day), 100) }));
    sandbox.clearRequests();
    // One page of orders is read, yet both listed orders are imported, oldest first.
    syncNow(c.id);
    EXPECT_EQ(sandbox.requests("/v1/orders/").size(), 1);
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "o_2", "o_1" }));
}

TEST_F(PolarTest, ASaleBecomesAnOrderWithItsLinesAndAmounts)
{
    PolarConnection c = connection();
    storeConnections({ c });
    source();
    // A total of 1500 with no tax, given two items of 1000 and 500 below.
    JsonValue two = order("o_two", "2025-06-01T10:00:00Z", 1500, 0);
    const JsonValue line
        = JsonObjectWriter().set(QStringLiteral("label"), "Pro").set(QStringLiteral("amount"), 1000).take();
    const JsonValue extra
        = JsonObjectWriter().set(QStringLiteral("label"), "Seat").set(QStringLiteral("amount"), 500).take();
    two = with(two, { { "items", array({ line, extra }) } });

    // importOrder takes the decoded order, the connection and the notify flag directly, without a
    // sync pass.
    source().importOrder(PolarOrder::fromJson(two), c, true);
    ASSERT_EQ(recorder.sales.size(), 1u);
    const Order& sale = recorder.sales[0].order;
    // The sale key joins the provider, test or live, with the order id.
    EXPECT_EQ(recorder.sales[0].key, u"polar:test:o_two");
    EXPECT_TRUE(recorder.sales[0].notify);
    EXPECT_EQ(sale.project, u"Books");
    EXPECT_EQ(sale.customer, u"ada@example.com");
    EXPECT_EQ(sale.countryCode, u"DE");
    EXPECT_EQ(sale.number, u"o_two");
    EXPECT_EQ(sale.date, QDateTime(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC));
    // A test-mode connection's provider name adds a middle dot and Test; a live one's is plain
    // Polar, as the yen sale shows.
    EXPECT_EQ(sale.provider, u"Polar \u00B7 Test");
    EXPECT_EQ(sale.currency, u"USD");
    // Minor units are divided by 100 for USD: 1500 gives 15, 1000 gives 10 and 500 gives 5.
    EXPECT_EQ(sale.paidTotal, dec("15"));
    EXPECT_EQ(sale.paidTax, dec("0"));
    ASSERT_EQ(sale.items.size(), 2u);
    EXPECT_EQ(sale.items[0].name, u"Pro");
    EXPECT_EQ(sale.items[0].unitPrice, dec("10"));
    EXPECT_EQ(sale.items[1].quantity, 1);
    EXPECT_EQ(sale.items[1].unitPrice, dec("5"));
    EXPECT_EQ(sale.serviceID, c.id);
    EXPECT_EQ(sale.customerIdentifier, u"cus_1");
    EXPECT_FALSE(sale.taxEstimated);
    EXPECT_EQ(sale.batchCount, 1);
    EXPECT_FALSE(sale.motivation.isEmpty());

    // No items: one line of the product, or "Payment", priced total minus tax.
    const JsonValue bare = with(order("o_bare", "2025-06-01T10:00:00.123456Z", 1000, 190),
                                { { "items", JsonValue::array() } });
    source().importOrder(PolarOrder::fromJson(bare), c, false);
    source().importOrder(PolarOrder::fromJson(with(bare, { { "id", "o_none" }, { "product", nullptr } })), c, false);
    // Yen has no minor units; a production connection is "live"; a name changed meanwhile is used.
    source().rename(c.id, QStringLiteral("Renamed"));
    PolarConnection live = c;
    live.testMode = false;
    source().importOrder(
        PolarOrder::fromJson(with(order("o_yen", "2025-06-01T10:00:00+09:00", 1200), { { "currency", "jpy" } })), live,
        false);
    // No e-mail and no billing address.
    JsonValue anonymous = order("o_anon", "2025-06-01T10:00:00Z", 100);
    anonymous = with(without(anonymous, { "billing_address" }),
                     { { "customer", with(*anonymous.find(u"customer"), { { "email", nullptr } }) } });
    source().importOrder(PolarOrder::fromJson(anonymous), c, false);

    ASSERT_EQ(recorder.sales.size(), 5u);
    EXPECT_EQ(recorder.sales[1].order.items[0].name, u"Studio Pro");
    // A total of 1190 minus tax of 190 leaves 1000 minor units, so 10, and the 190 of tax becomes
    // 1.9.
    EXPECT_EQ(recorder.sales[1].order.items[0].unitPrice, dec("10"));
    EXPECT_EQ(recorder.sales[1].order.paidTax, dec("1.9"));
    // The microseconds are cut to milliseconds: .123456 becomes 123 ms.
    EXPECT_EQ(recorder.sales[1].order.date, QDateTime(QDate(2025, 6, 1), QTime(10, 0, 0, 123), Qt::UTC));
    EXPECT_EQ(recorder.sales[2].order.items[0].name, u"Payment");
    EXPECT_EQ(recorder.sales[3].key, u"polar:live:o_yen");
    EXPECT_EQ(recorder.sales[3].order.provider, u"Polar");
    // For JPY the 1200 minor units stay 1200, and the +09:00 offset is accepted.
    EXPECT_EQ(recorder.sales[3].order.paidTotal, dec("1200"));
    EXPECT_EQ(recorder.sales[3].order.currency, u"JPY");
    // The project name is read at import time, so the rename shows up.
    EXPECT_EQ(recorder.sales[3].order.project, u"Renamed");
    EXPECT_EQ(recorder.sales[4].order.customer, QString());
    // With no e-mail and no billing address, customer and country are empty strings.
    EXPECT_EQ(recorder.sales[4].order.countryCode, QString());
}

TEST_F(PolarTest, OnlyPaidOrdersOfTheOrganizationWithSoundAmountsPass)
{
    PolarConnection c = connection();
    storeConnections({ c });
    source();
    const JsonValue base = order("o_1", "2025-06-01T10:00:00Z", 900, 100);
    JsonValue product = *base.find(u"product");
    JsonValue customer = *base.find(u"customer");
    // imported says whether a sale is recorded, and throws whether importOrder raises
    // PaymentAPIError. Unpaid and zero-total orders are passed over silently before any other
    // check, so their broken fields never matter. Net plus tax must equal the total without
    // overflowing, and dates need a time and a zone.
    const struct {
        const char* name;
        JsonValue body;
        bool imported;
        bool throws;
    } cases[] = {
        { "sound", base, true, false },
        { "unpaid, otherwise broken", with(base, { { "paid", false }, { "created_at", "x" } }), false, false },
        { "total 0, otherwise broken", with(base, { { "total_amount", 0 }, { "tax_amount", -1 } }), false, false },
        { "customer of another organization",
          with(base, { { "customer", with(customer, { { "organization_id", otherOrganization } }) } }), false, true },
        { "product of another organization",
          with(base, { { "product", with(product, { { "organization_id", otherOrganization } }) } }), false, true },
        { "date only", with(base, { { "created_at", "2025-06-01" } }), false, true },
        { "no zone", with(base, { { "created_at", "2025-06-01T10:00:00" } }), false, true },
        { "negative tax", with(base, { { "tax_amount", -100 }, { "net_amount", 1100 } }), false, true },
        { "net plus tax is not the total", with(base, { { "tax_amount", 99 } }), false, true },
        { "net plus tax overflows",
          with(base, { { "net_amount", JsonValue(std::numeric_limits<std::int64_t>::max()) } }), false, true },
    };
    for (const auto& k : cases) {
        // A fresh recorder per case, attached to the source again, so sale counts cover one case.
        recorder = {};
        recorder.attach(source());
        bool threw = false;
        try {
            source().importOrder(PolarOrder::fromJson(k.body), c, true);
        } catch (const PaymentAPIError& error) {
            threw = true;
            // Every rejection shares one message and asks for no retry delay.
            EXPECT_EQ(error.message(),
                      u"Polar returned an invalid order date, organization or amount. Sync will retry.");
            EXPECT_FALSE(error.retryAfter());
        }
        EXPECT_EQ(threw, k.throws) << k.name;
        EXPECT_EQ(recorder.sales.size(), k.imported ? 1u : 0u) << k.name;
    }

    // A recorded order is passed over, but its checks still come first.
    recorder.saleKeys.insert(QStringLiteral("polar:test:o_1"));
    recorder.sales.clear();
    // The already-recorded sound order neither throws nor records a sale.
    EXPECT_NO_THROW(source().importOrder(PolarOrder::fromJson(base), c, true));
    // The same key with inconsistent amounts still throws.
    EXPECT_THROW(source().importOrder(PolarOrder::fromJson(with(base, { { "tax_amount", 99 } })), c, true),
                 PaymentAPIError);
    EXPECT_TRUE(recorder.sales.empty());
}

TEST_F(PolarTest, RefundsFollowTheirSaleWithAmountTaxAndCurrency)
{
    PolarConnection c = connection();
    c.lastSync = now.addSecs(-3600); // printing already
    storeConnections({ c });
    // A EUR order of 1000 net and 200 tax, listed on the orders page.
    const JsonValue listed = with(order("o_listed", at(-2 * day), 1000, 200), { { "currency", "eur" } });
    // An order outside the listed page with a slash in its id, so it can only be found by fetching
    // it by id.
    const JsonValue alone = order("o/far", at(-20 * day), 5000);
    // r_pending's status differs from succeeded only in case and is not recorded. r_2 is a second
    // newer than r_1 and is recorded after it.
    std::vector<JsonValue> refunds {
        refund("r_2", "o/far", at(-day + 1), 500), refund("r_1", "o_listed", at(-day), 1000, 200, "EUR"),
        with(refund("r_pending", "o_listed", at(-day), 100), { { "status", "Succeeded" } }),
        refund("r_old", "o_gone", at(-40 * day), 100), // before the window: its order is never asked for
    };
    serve(sandbox, { listed }, refunds);
    // The slash is percent-encoded so the id stays one path segment.
    sandbox.route("GET", "/v1/orders/o%2Ffar", FixtureServer::Response::json(alone.toJson()));

    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << status(c.id).toStdString();
    ASSERT_EQ(recorder.refunds.size(), 2u);
    const auto& first = recorder.refunds[0];
    EXPECT_EQ(first.refundKey, u"polar:test:refund:r_1");
    EXPECT_EQ(first.saleKey, u"polar:test:o_listed");
    // The refund's 1000 plus its tax of 200 makes 1200 minor units, recorded as 12 with a tax of
    // 2.
    EXPECT_EQ(first.amount, dec("12"));
    EXPECT_EQ(first.tax, std::optional<Decimal>(dec("2")));
    EXPECT_EQ(first.currency, u"EUR");
    EXPECT_EQ(first.date, now.addSecs(-day));
    // The refund is printed because lastSync was already set.
    EXPECT_TRUE(first.notify);
    EXPECT_EQ(recorder.refunds[1].saleKey, u"polar:test:o/far");
    // The order beyond the pages was fetched once, as one segment, and recorded silently first.
    EXPECT_EQ(sandbox.requests("/v1/orders/o%2Ffar").size(), 1);
    EXPECT_TRUE(sandbox.requests("/v1/orders/o_gone").isEmpty());
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "o_listed", "o/far" }));
    EXPECT_FALSE(recorder.sales[1].notify);

    // Recorded refunds are skipped before any check, bad data and all.
    refunds.push_back(with(refund("r_1b", "o_listed", at(-day), 100), { { "organization_id", otherOrganization } }));
    recorder.refundKeys.insert(QStringLiteral("polar:test:refund:r_1b"));
    serve(sandbox, { listed }, refunds);
    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << status(c.id).toStdString();
    // No new refund is recorded.
    EXPECT_EQ(recorder.refunds.size(), 2u);
}

TEST_F(PolarTest, RefundsThatCannotBeMatchedStopTheSync)
{
    PolarConnection c = connection();
    storeConnections({ c });
    const JsonValue paid = order("o_1", at(-2 * day), 1000);
    const QString invalid = QStringLiteral("Polar returned an invalid refund. Sync will retry.");
    const QString unmatched = QStringLiteral("Polar refund could not be matched to a paid order.");
    // Bad refund fields give the invalid-refund message, even for a refund from before the window.
    // An order that is unpaid, has a zero total or is in another currency gives the unmatched
    // message, and an order id of dots is refused as an address.
    const struct {
        const char* name;
        JsonValue order;
        JsonValue refund;
        QString message;
    } cases[] = {
        { "another organization, even before the window", paid,
          refund("r", "o_1", at(-40 * day), 100, 0, "usd", otherOrganization), invalid },
        { "unreadable date", paid, refund("r", "o_1", "yesterday", 100), invalid },
        { "negative amount", paid, refund("r", "o_1", at(-day), -1), invalid },
        { "negative tax", paid, refund("r", "o_1", at(-day), 100, -1), invalid },
        { "unpaid order", with(paid, { { "paid", false } }), refund("r", "o_1", at(-day), 100), unmatched },
        { "order of nothing", with(paid, { { "total_amount", 0 }, { "net_amount", 0 } }),
          refund("r", "o_1", at(-day), 0), unmatched },
        { "another currency", paid, refund("r", "o_1", at(-day), 100, 0, "eur"), unmatched },
        { "order id of dots", paid, refund("r", "..", at(-day), 100), QStringLiteral("Invalid API address.") },
    };
    for (const auto& k : cases) {
        serve(sandbox, { k.order }, { k.refund });
        syncNow(c.id);
        EXPECT_EQ(status(c.id), k.message) << k.name;
        EXPECT_TRUE(recorder.refunds.empty()) << k.name;
    }
    // None of these passes succeeded, so lastSync stays unset.
    EXPECT_FALSE(storedConnections().at(0).lastSync);
}

TEST_F(PolarTest, SnapshotsCarryActiveSubscriptionsUnderTheCurrentName)
{
    PolarConnection c = connection();
    storeConnections({ c });
    // The fourth argument is the organization's default tax behaviour. The past_due subscription
    // is left out, and the yearly one has a price with no tax behaviour of its own.
    serve(sandbox, {}, {},
          { subscription("s_month", 1000), with(subscription("s_past", 1000), { { "status", "past_due" } }),
            with(subscription("s_year", 12000, "year"), { { "prices", array({ price(nullptr) }) } }) },
          "inclusive");
    // Renamed while the lists are read.
    sandbox.route("GET", "/v1/refunds/", [&](const FixtureServer::Request& request) {
        // Renaming while the refund list is read shows that the snapshot takes the name as it
        // stands after the lists, not before.
        source().rename(c.id, QStringLiteral("Renamed"));
        return listHandler({})(request);
    });

    syncNow(c.id);
    ASSERT_EQ(recorder.snapshots.size(), 1u);
    const SubscriptionCollection& snapshot = recorder.snapshots[0];
    EXPECT_EQ(snapshot.serviceID, c.id);
    EXPECT_EQ(snapshot.service, u"Renamed");
    EXPECT_EQ(snapshot.provider, u"Polar \u00B7 Test");
    EXPECT_EQ(snapshot.updatedAt, now);
    ASSERT_EQ(snapshot.subscriptions.size(), 2u);
    // s_month's 1000 minor units a month come out as 10.
    EXPECT_EQ(snapshot.subscriptions[0].monthlyAmount, std::optional<Decimal>(dec("10")));
    // The organization's tax behaviour applies to a price without its own.
    EXPECT_EQ(snapshot.subscriptions[1].exclusionReason,
              std::optional<QString>(QStringLiteral("Tax-inclusive or location-based recurring price")));
}

TEST_F(PolarTest, SalesAfterConnectingPrintEvenWhileTheFirstSyncKeepsFailing)
{
    PolarConnection c = connection();
    storeConnections({ c });
    // An hour after connecting, so o_new, one minute old, comes after the connection and o_before,
    // two days old, does not.
    now = now.addSecs(3600);
    serve(sandbox, { order("o_new", at(-60), 100), order("o_before", at(-2 * day), 100) });
    // Saving the snapshot fails, so the pass fails only after the sales are recorded.
    recorder.snapshotFailure = QStringLiteral("The sales history could not be saved.");

    syncNow(c.id);
    EXPECT_EQ(status(c.id), u"The sales history could not be saved.");
    // One retry attempt is counted, and lastSync stays unset.
    EXPECT_EQ(source().retry().attempts.value(c.id), 1);
    EXPECT_FALSE(storedConnections().at(0).lastSync);
    ASSERT_EQ(recorder.sales.size(), 2u);
    EXPECT_FALSE(recorder.sales[0].notify); // made before the connection
    EXPECT_TRUE(recorder.sales[1].notify); // made after it: printed

    recorder.snapshotFailure.reset();
    // With snapshots saving again the pass succeeds: the status and the retry count are cleared,
    // and lastSync is set.
    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty());
    EXPECT_FALSE(source().retry().attempts.contains(c.id));
    EXPECT_EQ(storedConnections().at(0).lastSync, now);
}

TEST_F(PolarTest, ADisconnectWhileTheListsAreReadLeavesNoTrace)
{
    PolarConnection c = connection();
    storeConnections({ c });
    serve(sandbox, { order("o_1", at(-day), 100) });
    bool removed = false;
    // Disconnects once, while the subscription list is being read.
    sandbox.route("GET", "/v1/subscriptions/", [&](const FixtureServer::Request& request) {
        if (!removed) {
            removed = true;
            source().disconnect(c.id);
        }
        return listHandler({})(request);
    });

    syncNow(c.id);
    // The pass drops what it read: no sale, no snapshot, no status, nothing left syncing and no
    // stored connection.
    EXPECT_TRUE(recorder.sales.empty());
    EXPECT_TRUE(recorder.snapshots.empty());
    EXPECT_TRUE(source().statuses().isEmpty());
    EXPECT_TRUE(source().syncing().isEmpty());
    EXPECT_TRUE(storedConnections().empty());
}

// A sale whose item label alone passes 16 MiB is refused while its page arrives:
// nothing is recorded and the checkpoint stays. A page of exactly 16 MiB is taken.
TEST_F(PolarTest, AReplyBodyPastSixteenMebibytesIsRefused)
{
    PolarConnection c = connection();
    // lastSync is set, so a success would move it to now and a refusal must leave it where it was.
    c.lastSync = now.addSecs(-3600);
    storeConnections({ c });
    serve(sandbox, {});
    // Builds an orders page holding one sale whose only item has the given label. bodyOfSize is
    // given a target size and this builder, and the final check shows the label fills every byte
    // beyond the empty-label page.
    const auto ordersPage = [this](const QString& label) {
        const JsonValue sale = order("o_long", at(-60), 500);
        const JsonValue item = with(sale.find(u"items")->arrayItems()[0], { { "label", label } });
        return page({ with(sale, { { "items", array({ item }) } }) });
    };

    sandbox.route("GET", "/v1/orders/",
                  FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit + 1, ordersPage)));
    syncNow(c.id);
    EXPECT_EQ(status(c.id), u"Polar returned an unexpected response. Sync will retry; no checkpoint was advanced.");
    EXPECT_TRUE(recorder.sales.empty());
    EXPECT_EQ(storedConnections().at(0).lastSync, c.lastSync);

    sandbox.route("GET", "/v1/orders/",
                  FixtureServer::Response::json(testsupport::bodyOfSize(testsupport::replyLimit, ordersPage)));
    syncNow(c.id);
    EXPECT_TRUE(source().statuses().isEmpty()) << status(c.id).toStdString();
    ASSERT_EQ(recorder.sales.size(), 1u);
    // The label's length is the limit minus the size of the page with an empty label, so the label
    // alone made up the difference.
    EXPECT_EQ(recorder.sales[0].order.items.at(0).name.size(), testsupport::replyLimit - ordersPage({}).size());
    EXPECT_EQ(storedConnections().at(0).lastSync, now);
}
