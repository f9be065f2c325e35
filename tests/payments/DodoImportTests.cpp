// The import of one Dodo Payments payment as an Order, against a local server.

#include "DodoTestSupport.h"

using namespace dodo_test;

namespace {

// Parses a decimal literal written in the test. Every literal passed here parses.
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

} // namespace

// Imports single payments through the source, with shop as the default test-mode connection.
class DodoImportTest : public DodoTest {
protected:
    DodoConnection shop = connection(QStringLiteral("Tiny Studio"));

    // If the source does not know the connection yet, it is stored and the source is rebuilt
    // before importPayment runs with apiKey.
    DodoPayment import(const QString& id, bool notify = true, const DodoConnection* on = nullptr)
    {
        const DodoConnection& c = on ? *on : shop;
        if (!source().connection(c.id))
            storeAndReload(c);
        return awaitTask(source().importPayment(id, c, apiKey, notify));
    }

    // Stores c as the only stored connection and drops the current source, so the next source()
    // loads c.
    void storeAndReload(const DodoConnection& c)
    {
        storeConnections({ c });
        instance.reset();
    }

    // Only DodoError is turned into a message. A PaymentAPIError still propagates to the caller,
    // and "(no failure)" marks success.
    QString importFailure(const QString& id, const DodoConnection* on = nullptr)
    {
        try {
            import(id, true, on);
        } catch (const DodoError& error) {
            return error.message();
        }
        return QStringLiteral("(no failure)");
    }
};

TEST_F(DodoImportTest, ASaleBecomesAnOrderWithItsLinesAndTax)
{
    // Amounts are in minor units: a 6050 total is 60.50 EUR, and line taxes of 100 + 50 + 0 make
    // 1.50. A line without a name takes its description, and one with neither is called "Payment".
    servePayment(test, payment(QStringLiteral("pay_1"), QStringLiteral("2024-05-01T10:00:00.123Z"), 6050),
                 lines("EUR",
                       { lineItem(QStringLiteral("li_1"), "Studio Pro", "Yearly plan", 5000, 100),
                         lineItem(QStringLiteral("li_2"), nullptr, "Extra seat", 1000, 50),
                         lineItem(QStringLiteral("li_3"), nullptr, nullptr, 50, 0) }));
    const DodoPayment returned = import(QStringLiteral("pay_1"));
    EXPECT_EQ(returned.paymentId, u"pay_1");

    ASSERT_EQ(recorder.sales.size(), 1u);
    const auto& sale = recorder.sales[0];
    // The key joins provider, environment and payment id, so test and live payments with the same
    // id stay apart.
    EXPECT_EQ(sale.key, u"dodo:test:pay_1");
    EXPECT_TRUE(sale.notify);
    const Order& order = sale.order;
    EXPECT_EQ(order.project, u"Tiny Studio");
    EXPECT_EQ(order.customer, u"ada@example.com");
    EXPECT_EQ(order.countryCode, u"SK");
    EXPECT_EQ(order.number, u"pay_1");
    EXPECT_EQ(order.vatRate, Decimal(0));
    EXPECT_EQ(order.date, QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 123), Qt::UTC));
    // Test mode adds a " · Test" suffix to the provider. The live test below shows plain "Dodo
    // Payments".
    EXPECT_EQ(order.provider, u"Dodo Payments \u00B7 Test");
    EXPECT_EQ(order.currency, u"EUR");
    EXPECT_EQ(order.paidTotal, dec("60.50"));
    EXPECT_EQ(order.paidTax, dec("1.50")); // no tax on the payment: the lines' sum
    EXPECT_FALSE(order.taxEstimated);
    EXPECT_EQ(order.batchCount, 1);
    EXPECT_EQ(order.serviceID, shop.id);
    EXPECT_EQ(order.customerIdentifier, std::optional<QString>(QStringLiteral("cus_ada")));
    EXPECT_FALSE(order.isRefund);
    // The motivation is any one of BuilderMessages' texts, so only membership is checked.
    EXPECT_TRUE(BuilderMessages::all().contains(order.motivation));
    ASSERT_EQ(order.items.size(), 3u);
    EXPECT_EQ(order.items[0].name, u"Studio Pro");
    EXPECT_EQ(order.items[0].unitPrice, Decimal(50));
    EXPECT_EQ(order.items[1].name, u"Extra seat");
    EXPECT_EQ(order.items[2].name, u"Payment");
    EXPECT_EQ(order.items[2].quantity, 1);
    EXPECT_EQ(order.items[2].unitPrice, dec("0.5"));

    const auto requests = test.requests();
    // A fresh import makes exactly two requests: the payment, then its line items.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/payments/pay_1");
    EXPECT_EQ(requests[1].target, "/payments/pay_1/line-items");
}

TEST_F(DodoImportTest, TaxAndItemsWithoutLineItems)
{
    struct Case {
        const char* name;
        JsonValue tax;
        std::int64_t total;
        const char* currency;
        std::vector<JsonValue> items;
        std::optional<Decimal> paidTax;
        std::vector<std::pair<QString, Decimal>> lines;
    };
    // Tax on the payment wins over line taxes, and an explicit 0 counts as a tax. Without lines,
    // one "Payment" line gets total minus tax, e.g. 6000 − 500 gives 55.00. JPY amounts are whole
    // units (1200 stays 1200), KWD amounts have three decimals (1234 becomes 1.234), and with no
    // tax anywhere paidTax stays empty.
    const Case cases[] = {
        { "tax of the payment wins",
          JsonValue(std::int64_t(500)),
          6000,
          "EUR",
          { lineItem(QStringLiteral("l"), "A", nullptr, 6000, 999) },
          dec("5"),
          { { QStringLiteral("A"), Decimal(60) } } },
        { "tax 0 is a tax",
          JsonValue(std::int64_t(0)),
          6000,
          "EUR",
          { lineItem(QStringLiteral("l"), "A", nullptr, 6000, 7) },
          Decimal(0),
          { { QStringLiteral("A"), Decimal(60) } } },
        { "no lines, no tax", nullptr, 6000, "EUR", {}, std::nullopt, { { QStringLiteral("Payment"), Decimal(60) } } },
        { "no lines, with tax",
          JsonValue(std::int64_t(500)),
          6000,
          "EUR",
          {},
          dec("5.00"),
          { { QStringLiteral("Payment"), dec("55.00") } } },
        { "zero-decimal currency",
          JsonValue(std::int64_t(100)),
          1200,
          "JPY",
          {},
          Decimal(100),
          { { QStringLiteral("Payment"), Decimal(1100) } } },
        { "three-decimal currency",
          nullptr,
          1234,
          "KWD",
          { lineItem(QStringLiteral("l"), "A", nullptr, 1234, 34) },
          dec("0.034"),
          { { QStringLiteral("A"), dec("1.234") } } },
    };
    // Each case gets its own payment id, so no earlier import counts as already recorded.
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("pay_") + QString::number(++n);
        servePayment(test, payment(id, QStringLiteral("2024-05-01T10:00:00Z"), c.total, c.tax, c.currency),
                     lines(c.currency, c.items));
        import(id);
        // The newest sale is the one this case just imported.
        const Order& order = recorder.sales.back().order;
        EXPECT_EQ(order.currency, QString::fromLatin1(c.currency)) << c.name;
        EXPECT_EQ(order.paidTax, c.paidTax) << c.name;
        ASSERT_EQ(order.items.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(order.items[i].name, c.lines[i].first) << c.name;
            EXPECT_EQ(order.items[i].unitPrice, c.lines[i].second) << c.name;
        }
    }
}

TEST_F(DodoImportTest, OnlySuccessfulSalesOfTheBrandWithReadableDatesPass)
{
    const DodoConnection branded = connection(QStringLiteral("Shop"), QStringLiteral("bra_main"));
    storeAndReload(branded);
    const QString created = QStringLiteral("2024-05-01T10:00:00Z");
    // Payments are built without an id and get it here, so each object is served under its own
    // name.
    auto serve = [&](const QString& id, JsonValue object, const char* lineCurrency = "EUR") {
        object.insert(QStringLiteral("payment_id"), id);
        servePayment(test, object, lines(lineCurrency, {}));
    };
    // A zero total, a missing status and a "failed" status are all refused as "not a sale".
    serve(QStringLiteral("zero"), payment({}, created, 0));
    serve(QStringLiteral("nostatus"), without(payment({}, created, 100), { "status" }));
    serve(QStringLiteral("failed"), with(payment({}, created, 100), { { "status", "failed" } }));
    serve(QStringLiteral("other"), payment({}, created, 100, nullptr, "EUR", "bra_other"));
    // A payment without brand_id passes a branded connection. Only a different brand is refused.
    serve(QStringLiteral("nobrand"), without(payment({}, created, 100), { "brand_id" }));
    serve(QStringLiteral("mine"), payment({}, created, 100));
    // Dates must carry a time and a zone, so a date alone or a time without a zone is invalid.
    serve(QStringLiteral("dateonly"), payment({}, QStringLiteral("2024-05-01"), 100));
    serve(QStringLiteral("nozone"), payment({}, QStringLiteral("2024-05-01T10:00:00"), 100));
    // Line items given in lowercase "usd" for a "USD" payment are refused as invalid.
    serve(QStringLiteral("lowercase"), payment({}, created, 100, nullptr, "USD"), "usd");

    const QString notASale = QStringLiteral("The original payment is not a successful sale.");
    const QString invalid = QStringLiteral("Payment date or currency is invalid. Sync will retry.");
    EXPECT_EQ(importFailure(QStringLiteral("zero"), &branded), notASale);
    EXPECT_EQ(importFailure(QStringLiteral("nostatus"), &branded), notASale);
    EXPECT_EQ(importFailure(QStringLiteral("failed"), &branded), notASale);
    EXPECT_EQ(importFailure(QStringLiteral("other"), &branded), u"The payment belongs to a different brand.");
    EXPECT_EQ(importFailure(QStringLiteral("nobrand"), &branded), u"(no failure)");
    EXPECT_EQ(importFailure(QStringLiteral("mine"), &branded), u"(no failure)");
    EXPECT_EQ(importFailure(QStringLiteral("dateonly"), &branded), invalid);
    EXPECT_EQ(importFailure(QStringLiteral("nozone"), &branded), invalid);
    EXPECT_EQ(importFailure(QStringLiteral("lowercase"), &branded), invalid);
    // Only the two accepted payments were recorded, in import order.
    EXPECT_EQ(recorder.saleNumbers(), (QStringList { "nobrand", "mine" }));
    // A connection of all brands takes the other brand's payment.
    EXPECT_EQ(importFailure(QStringLiteral("other")), u"(no failure)");

    // A recorded payment is validated, then returned after one request.
    test.clearRequests();
    // A payment already recorded costs one request, the payment itself, and adds no sale. The
    // count of three is nobrand, mine and the all-brands "other".
    const DodoPayment again = import(QStringLiteral("mine"), true, &branded);
    EXPECT_EQ(again.paymentId, u"mine");
    EXPECT_EQ(test.requests().size(), 1);
    EXPECT_EQ(recorder.sales.size(), 3u);
    // Even a recorded payment is checked again: served as cancelled, it is now refused.
    serve(QStringLiteral("mine"), with(payment({}, created, 100), { { "status", "cancelled" } }));
    EXPECT_EQ(importFailure(QStringLiteral("mine"), &branded), notASale);
}

TEST_F(DodoImportTest, TaxesThatCannotBeAddedUpLeaveTheHistoryAlone)
{
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // Line taxes of INT64 max and 1 cannot be summed without overflow, so the import fails and
    // records nothing.
    servePayment(test, payment(QStringLiteral("pay_1"), QStringLiteral("2024-05-01T10:00:00Z"), 100),
                 lines("EUR",
                       { lineItem(QStringLiteral("a"), "A", nullptr, 50, big),
                         lineItem(QStringLiteral("b"), "B", nullptr, 50, 1) }));
    EXPECT_EQ(importFailure(QStringLiteral("pay_1")), u"Payment tax is invalid. Sync will retry.");
    EXPECT_TRUE(recorder.sales.empty());
}

TEST_F(DodoImportTest, LiveKeysAndNoReceiverAndDisconnection)
{
    DodoConnection liveShop = connection(QStringLiteral("Live"), {}, false);
    // Live connections use the live server. With notify false, the sale is recorded without a
    // notification.
    servePayment(live, payment(QStringLiteral("pay_L"), QStringLiteral("2024-05-01T10:00:00Z"), 100), lines("EUR", {}));
    import(QStringLiteral("pay_L"), false, &liveShop);
    ASSERT_EQ(recorder.sales.size(), 1u);
    EXPECT_EQ(recorder.sales[0].key, u"dodo:live:pay_L");
    EXPECT_EQ(recorder.sales[0].order.provider, u"Dodo Payments");
    EXPECT_FALSE(recorder.sales[0].notify);
    // Nothing reaches the test server for a live connection.
    EXPECT_TRUE(test.requests().isEmpty());

    // Without a receiver the payment is fetched, checked and returned; nothing is recorded.
    source().receive = nullptr;
    live.clearRequests();
    // Clearing the recorded keys makes the payment count as new, so both requests are made again.
    recorder.saleKeys.clear();
    EXPECT_EQ(import(QStringLiteral("pay_L"), true, &liveShop).paymentId, u"pay_L");
    // Without a receiver there are two requests and no new sale.
    EXPECT_EQ(live.requests().size(), 2);
    EXPECT_EQ(recorder.sales.size(), 1u);

    // Disconnected while the line items are on their way: no sale, no message.
    recorder.attach(source());
    recorder.saleKeys.clear();
    // A 200 ms delay on line items leaves time to disconnect in the middle of the import.
    live.route("GET", "/payments/pay_L/line-items", [](const FixtureServer::Request&) {
        FixtureServer::Response response = FixtureServer::Response::json(lines("EUR", {}).toJson());
        response.delayMs = 200;
        return response;
    });
    auto running = source().importPayment(QStringLiteral("pay_L"), liveShop, apiKey, true);
    // The second line-items request overall is this import's, since the earlier one came from the
    // import at 716.
    ASSERT_TRUE(waitUntil([&] { return live.requests("/payments/pay_L/line-items").size() == 2; }));
    awaitTask(source().disconnect(liveShop.id));
    // The disconnect cancels the running import, and no sale is added.
    EXPECT_THROW(awaitTask(std::move(running)), Cancelled);
    EXPECT_EQ(recorder.sales.size(), 1u);
}

TEST_F(DodoImportTest, IdsThatCannotBeOnePathSegmentAreNeverRequested)
{
    // Any request gets a 500, so an id that slipped through would show up in the requests list.
    test.setFallback([](const FixtureServer::Request&) { return statusReply(500); });
    // An empty id, "." and ".." cannot be one path segment. They fail with the unexpected-response
    // message before any request is sent.
    for (const QString& id : { QString(), QStringLiteral("."), QStringLiteral("..") }) {
        try {
            import(id);
            ADD_FAILURE() << "imported " << id.toStdString();
        } catch (const PaymentAPIError& error) {
            EXPECT_EQ(error.message(),
                      u"Dodo Payments returned an unexpected response. Sync will retry; no checkpoint was advanced.");
        }
    }
    EXPECT_TRUE(test.requests().isEmpty());
    // Three dots are an ordinary segment.
    servePayment(test, payment(QStringLiteral("..."), QStringLiteral("2024-05-01T10:00:00Z"), 100), lines("EUR", {}));
    import(QStringLiteral("..."));
    // "..." is sent as it is, unescaped, and imported like any id.
    EXPECT_EQ(test.requests()[0].target, "/payments/...");
    EXPECT_EQ(recorder.saleNumbers(), QStringList { "..." });
}
