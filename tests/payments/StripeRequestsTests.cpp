// Stripe requests, paging and the charge import, against a local server.

#include "StripeTestSupport.h"

using namespace stripe_test;

namespace {

// A record with only an id, enough for the StripeAccount paging tests below.
JsonValue idOnly(const QString& id)
{
    return JsonObjectWriter().set(QStringLiteral("id"), id).take();
}

// ids(0, 3) gives x_0, x_1 and x_2. The paging tests use it to fill full 100-record pages with
// distinct ids, so the repeat guard stays quiet.
std::vector<JsonValue> ids(int from, int count)
{
    std::vector<JsonValue> records;
    for (int i = from; i < from + count; ++i)
        records.push_back(idOnly(QStringLiteral("x_%1").arg(i)));
    return records;
}

// Runs the call and returns the user-facing message of any std::exception it throws. If nothing is
// thrown it returns a marker text, so a missing failure shows up as a mismatch.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return paymentErrorMessage(error);
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST_F(StripeTest, RequestsCarryKeyVersionAndQueryInOrder)
{
    std::vector<JsonValue> charges;
    // 150 charges force two pages at the page size of 100.
    for (int i = 0; i < 150; ++i)
        charges.push_back(charge(QStringLiteral("ch_%1").arg(i), 1'700'000'000 + i, 100));
    serve("/v1/charges", charges);

    const auto records = awaitTask(
        source().pages<StripeCharge>(QStringLiteral("charges"), QString::fromLatin1(testKey),
                                     { { QStringLiteral("created[gte]"), QStringLiteral("5") } }));
    ASSERT_EQ(records.size(), 150u);
    EXPECT_EQ(records.back().id, u"ch_149");

    // The second request continues after ch_99, the last id of the first page. limit comes first,
    // the caller's parameters keep their order, and starting_after is appended last.
    const auto requests = server.requests("/v1/charges");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(queryOf(requests[0]), (QStringList { "limit=100", "created[gte]=5" }));
    EXPECT_EQ(queryOf(requests[1]), (QStringList { "limit=100", "created[gte]=5", "starting_after=ch_99" }));
    // Every request is a GET carrying the key as a bearer token and a fixed API version header.
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer rk_test_abc");
        EXPECT_EQ(request.header("Stripe-Version"), "2024-06-20");
    }

    // An empty first page: one request, nothing returned.
    serve("/v1/refunds", {});
    EXPECT_TRUE(
        awaitTask(source().pages<StripeRefund>(QStringLiteral("refunds"), QString::fromLatin1(testKey))).empty());
    ASSERT_EQ(server.requests("/v1/refunds").size(), 1);
    // With no caller parameters the query is just limit=100.
    EXPECT_EQ(server.requests("/v1/refunds")[0].target, "/v1/refunds?limit=100");
}

TEST_F(StripeTest, PagingGuards)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> pages; // served one after the other
        QString message;
    };
    auto pageOf = [](std::vector<JsonValue> records, bool more) { return body(page(std::move(records), more)); };
    const Case cases[] = {
        { "repeated within a page",
          { pageOf({ idOnly("a"), idOnly("a") }, false) },
          QStringLiteral("Stripe returned a repeated page. Sync will retry.") },
        { "repeated across pages",
          { pageOf({ idOnly("a"), idOnly("b") }, true), pageOf({ idOnly("b") }, false) },
          QStringLiteral("Stripe returned a repeated page. Sync will retry.") },
        { "empty page that promises more",
          { pageOf({ idOnly("a") }, true), pageOf({}, true) },
          QStringLiteral("Stripe pagination is incomplete.") },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        // A shared counter survives copies of the route lambda. Once past the last listed page,
        // the route keeps serving that last page.
        auto served = std::make_shared<std::size_t>(0);
        const std::vector<QByteArray> pages = c.pages;
        server.route("GET", "/v1/accounts", [pages, served](const FixtureServer::Request&) {
            return FixtureServer::Response::json(pages[std::min((*served)++, pages.size() - 1)]);
        });
        EXPECT_EQ(failureOf([&] {
                      awaitTask(
                          source().pages<StripeAccount>(QStringLiteral("accounts"), QString::fromLatin1(testKey)));
                  }),
                  c.message)
            << c.name;
        // The request count equals the pages served: the guard fails on the page that shows the
        // problem without fetching another.
        EXPECT_EQ(std::size_t(server.requests().size()), pages.size()) << c.name;
    }
}

TEST_F(StripeTest, PagingStopsAfterOneThousandPages)
{
    // Every page full and promising more: the 1000th request fails the call.
    auto counter = std::make_shared<int>(0);
    auto lastPage = std::make_shared<int>(1'000'000); // the number of pages served
    // Page n holds ids n×100 to n×100+99. has_more is true while n + 1 < lastPage, so with
    // lastPage 1000 page index 999, the 1000th, is the first without more.
    server.route("GET", "/v1/accounts", [counter, lastPage](const FixtureServer::Request&) {
        const int n = (*counter)++;
        return FixtureServer::Response::json(body(page(ids(n * 100, 100), n + 1 < *lastPage)));
    });
    EXPECT_EQ(failureOf([&] {
                  awaitTask(source().pages<StripeAccount>(QStringLiteral("accounts"), QString::fromLatin1(testKey)),
                            120'000);
              }),
              u"History is too large to sync in one pass.");
    // Exactly 1000 requests are made: the limit fails on the 1000th page that still promises more,
    // before a 1001st request.
    EXPECT_EQ(*counter, 1000);

    // 999 full pages and a full 1000th without more: all 100,000 records.
    *counter = 0;
    *lastPage = 1000;
    // With lastPage 1000 the 1000th page reports no more, so the limit is not hit and 1000 × 100
    // records come back.
    const auto all = awaitTask(source().pages<StripeAccount>(QStringLiteral("accounts"), QString::fromLatin1(testKey)),
                               120'000);
    EXPECT_EQ(all.size(), 100'000u);
    EXPECT_EQ(*counter, 1000);
}

TEST_F(StripeTest, CancelledTaskMakesNoRequest)
{
    serve("/v1/charges", {});
    CancelToken token;
    // The token is cancelled before the task starts, so the task throws Cancelled and the server
    // sees no request.
    token.cancel();
    EXPECT_THROW(
        awaitTask(source().pages<StripeCharge>(QStringLiteral("charges"), QString::fromLatin1(testKey), {}, token)),
        Cancelled);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StripeTest, FailedRepliesBecomeStripeSentences)
{
    const QString key = QString::fromLatin1(testKey);
    struct Case {
        FixtureServer::Response reply;
        QString message;
        std::optional<double> retryAfter;
    };
    // 404 and 500 share the generic text with the status code, while 401, 403 and 429 get specific
    // sentences. A body missing livemode maps to the unexpected-response sentence.
    const Case cases[] = {
        { statusReply(404), QStringLiteral("Stripe could not sync (HTTP 404)."), std::nullopt },
        { statusReply(500), QStringLiteral("Stripe could not sync (HTTP 500)."), std::nullopt },
        { statusReply(401), QStringLiteral("Reconnect Stripe with a valid key for this environment."), std::nullopt },
        { statusReply(403), QStringLiteral("Stripe denied access. Check the key's read permissions and reconnect."),
          std::nullopt },
        { statusReply(429).header("Retry-After", "5"),
          QStringLiteral("Stripe rate limit reached. Sync will retry automatically."), 30.0 },
        { FixtureServer::Response::json(body(without(charge(QStringLiteral("ch_1"), 1, 100), { "livemode" }))),
          QStringLiteral("Stripe returned an unexpected response. Sync will retry; no checkpoint was advanced."),
          std::nullopt },
    };
    for (const Case& c : cases) {
        server.route("GET", "/v1/charges/ch_1", c.reply);
        try {
            awaitTask(source().request<StripeCharge>(QStringLiteral("charges/ch_1"), key));
            ADD_FAILURE() << "no failure for " << c.message.toStdString();
        } catch (const PaymentAPIError& error) {
            EXPECT_EQ(error.message(), c.message);
            // The 429 case expects retryAfter 30 although its header says 5, so the header value
            // is not passed through unchanged.
            EXPECT_EQ(error.retryAfter(), c.retryAfter) << c.message.toStdString();
        }
    }
}

// ---- charge import ----

class StripeImportTest : public StripeTest {
protected:
    // The connection is stored in SetUp. A test may change it and store it again before importing.
    StripeConnection connection;

    void SetUp() override
    {
        StripeTest::SetUp();
        connection = testConnection(QStringLiteral("My Shop"));
        storeConnections({ connection });
    }

    // Decodes the fixture first, so a malformed charge fails here rather than inside importCharge.
    // notify is passed through to the recorded sale.
    void import(const JsonValue& chargeJson, bool notify = true)
    {
        awaitTask(source().importCharge(StripeCharge::fromJson(chargeJson), connection, QString::fromLatin1(testKey),
                                        notify));
    }
};

TEST_F(StripeImportTest, OnlySettledChargesWithAnAmountAreSales)
{
    const JsonValue base = charge(QStringLiteral("ch_1"), 1'749'000'000, 4900);
    // Each charge lacks one settlement condition: captured, paid, a succeeded status, a non-zero
    // captured amount, or a non-zero amount when no captured amount is given.
    const JsonValue ignored[] = {
        with(base, { { "captured", false } }),
        with(base, { { "paid", false } }),
        with(base, { { "status", "pending" } }),
        with(base, { { "amount_captured", 0 } }), // amount 4900, nothing captured
        with(base, { { "amount", 0 }, { "amount_captured", nullptr } }),
    };
    for (const JsonValue& c : ignored)
        import(c);
    EXPECT_TRUE(recorder.sales.empty());
    // Ignored charges trigger no invoice or session lookups.
    EXPECT_TRUE(server.requests().isEmpty());

    // A live charge on a test connection fails, even when already recorded.
    recorder.saleKeys.insert(QStringLiteral("stripe:test:ch_1"));
    // The environment check runs before the duplicate check: the key is already recorded, yet the
    // import of a live charge still fails.
    EXPECT_EQ(failureOf([&] {
                  import(with(base, { { "livemode", true } }));
              }),
              u"Stripe returned a payment from the wrong environment.");
    import(base); // recorded already: nothing
    EXPECT_TRUE(recorder.sales.empty());
}

TEST_F(StripeImportTest, TaxFromInvoiceOrCheckoutSession)
{
    struct Case {
        const char* name;
        JsonValue charge;
        std::optional<JsonValue> invoice; // served at /v1/invoices/in_1
        std::optional<JsonValue> sessions; // served at /v1/checkout/sessions
        const char* paidTotal;
        std::optional<const char*> paidTax;
        bool estimated;
        const char* unitPrice;
    };
    const JsonValue withInvoice = with(charge(QStringLiteral("ch_1"), 1'749'000'000, 12000), { { "invoice", "in_1" } });
    const JsonValue withIntent = with(charge(QStringLiteral("ch_1"), 1'749'000'000, 5000),
                                      { { "payment_intent", "pi_1" } });
    // Invoice tax scales with the share of the invoice paid. 2000 × 6000 / 12000 = 1000 → 10,
    // marked estimated. A partly captured charge uses its captured 3000, giving tax 5 and unit
    // price 25. The unit price is the paid total minus tax (120 − 20 = 100), and tax can come from
    // total − totalExcludingTax = 12000 − 10000. A session for 5000 with 800 tax gives 50, 8 and
    // 42. A session of another amount or currency, or one without totals, gives no tax.
    const Case cases[] = {
        { "full invoice",
          withInvoice,
          invoice(QStringLiteral("in_1"), 12000, 2000, nullptr),
          {},
          "120",
          "20",
          false,
          "100" },
        { "prorated invoice",
          with(withInvoice, { { "amount", 6000 }, { "amount_captured", 6000 } }),
          invoice(QStringLiteral("in_1"), 12000, 2000, nullptr),
          {},
          "60",
          "10",
          true,
          "50" },
        { "captured part of the amount",
          with(withInvoice, { { "amount", 12000 }, { "amount_captured", 3000 } }),
          invoice(QStringLiteral("in_1"), 12000, 2000, nullptr),
          {},
          "30",
          "5",
          true,
          "25" },
        { "tax from total excluding tax",
          withInvoice,
          invoice(QStringLiteral("in_1"), 12000, nullptr, 10000),
          {},
          "120",
          "20",
          false,
          "100" },
        { "invoice without tax figures",
          withInvoice,
          invoice(QStringLiteral("in_1"), 12000, nullptr, nullptr),
          {},
          "120",
          {},
          false,
          "120" },
        { "invoice total 0", withInvoice, invoice(QStringLiteral("in_1"), 0, 0, nullptr), {}, "120", {}, false, "120" },
        { "checkout session",
          withIntent,
          {},
          page({ checkoutSession(QStringLiteral("cs_1"), 5000, "eur", 800) }, false),
          "50",
          "8",
          false,
          "42" },
        { "checkout session of another amount",
          withIntent,
          {},
          page({ checkoutSession(QStringLiteral("cs_1"), 5001, "eur", 800) }, false),
          "50",
          {},
          false,
          "50" },
        { "checkout session of another currency",
          withIntent,
          {},
          page({ checkoutSession(QStringLiteral("cs_1"), 5000, "usd", 800) }, false),
          "50",
          {},
          false,
          "50" },
        { "checkout session without details",
          withIntent,
          {},
          page({ checkoutSession(QStringLiteral("cs_1"), 5000, "eur", nullptr) }, false),
          "50",
          {},
          false,
          "50" },
        { "no checkout session", withIntent, {}, page({}, false), "50", {}, false, "50" },
        { "zero-decimal currency",
          charge(QStringLiteral("ch_1"), 1'749'000'000, 500, "jpy"),
          {},
          {},
          "500",
          {},
          false,
          "500" },
    };
    for (const Case& c : cases) {
        // A fresh recorder, route table and request log per case, so sales and request counts
        // never carry over between cases.
        recorder = Recorder();
        recorder.attach(source());
        server.clearRoutes();
        server.clearRequests();
        if (c.invoice)
            serveObject("/v1/invoices/in_1", *c.invoice);
        if (c.sessions)
            serveObject("/v1/checkout/sessions", *c.sessions);
        import(c.charge);
        ASSERT_EQ(recorder.sales.size(), 1u) << c.name;
        const Order& order = recorder.sales[0].order;
        EXPECT_EQ(order.paidTotal, Decimal::fromString(c.paidTotal)) << c.name;
        if (c.paidTax)
            EXPECT_EQ(order.paidTax, Decimal::fromString(*c.paidTax)) << c.name;
        else
            EXPECT_FALSE(order.paidTax) << c.name;
        EXPECT_EQ(order.taxEstimated, c.estimated) << c.name;
        ASSERT_EQ(order.items.size(), 1u);
        EXPECT_EQ(order.items[0].unitPrice, *Decimal::fromString(c.unitPrice)) << c.name;
        EXPECT_EQ(order.items[0].quantity, 1);
        // One lookup when an invoice or a session is served, and none for the zero-decimal charge,
        // which has neither.
        EXPECT_EQ(server.requests().size(), (c.invoice || c.sessions) ? 1 : 0) << c.name;
    }
    // The session is looked up by the payment intent, one at most.
    EXPECT_TRUE(server.requests("/v1/checkout/sessions").isEmpty());
    server.clearRoutes();
    server.clearRequests();
    serveObject("/v1/checkout/sessions", page({}, false));
    recorder = Recorder();
    recorder.attach(source());
    import(withIntent);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(queryOf(server.requests()[0]), (QStringList { "payment_intent=pi_1", "limit=1" }));
}

TEST_F(StripeImportTest, InvoiceInAnotherCurrencyFails)
{
    // The invoice is in usd, unlike the charge, so the import must fail before any sale is
    // recorded.
    serveObject("/v1/invoices/in_1", invoice(QStringLiteral("in_1"), 12000, nullptr, nullptr, "usd"));
    EXPECT_EQ(failureOf([&] {
                  import(with(charge(QStringLiteral("ch_1"), 1'749'000'000, 12000), { { "invoice", "in_1" } }));
              }),
              u"Stripe invoice currency does not match payment.");
    EXPECT_TRUE(recorder.sales.empty());
}

TEST_F(StripeImportTest, IdsFromRepliesArePercentEncodedAsOnePathSegment)
{
    // The fallback answers every path, so the test can inspect the exact path that was requested.
    server.setFallback([](const FixtureServer::Request&) {
        return FixtureServer::Response::json(body(invoice(QStringLiteral("x"), 100, nullptr, nullptr)));
    });
    import(with(charge(QStringLiteral("ch_1"), 1'749'000'000, 100), { { "invoice", "../in 1/x?y#z" } }));
    ASSERT_EQ(server.requests().size(), 1);
    // The slash, space, ? and # in the id are percent-encoded, so the id stays one path segment
    // and adds no query or fragment. The dots are left as they are.
    EXPECT_EQ(server.requests()[0].path, "/v1/invoices/..%2Fin%201%2Fx%3Fy%23z");
    EXPECT_FALSE(server.requests()[0].hasQuery);
}

TEST_F(StripeImportTest, OrderFields)
{
    const JsonValue billing = JsonObjectWriter()
                                  .set(QStringLiteral("email"), "")
                                  .set(QStringLiteral("address"),
                                       JsonObjectWriter().set(QStringLiteral("country"), "DE").take())
                                  .take();
    import(with(charge(QStringLiteral("ch_full"), 1'749'000'123, 4900),
                { { "billing_details", billing },
                  { "receipt_email", "r@example.com" },
                  { "description", "Pro plan" },
                  { "customer",
                    "cus_9" } }),
           false);
    import(without(charge(QStringLiteral("ch_bare"), 1'749'000'000, 100),
                   { "billing_details", "description", "receipt_email" }));
    import(with(charge(QStringLiteral("ch_mail"), 1'749'000'000, 100), { { "receipt_email", "r@example.com" } }));

    ASSERT_EQ(recorder.sales.size(), 3u);
    // Each recorded sale holds the order, the dedupe key and the notify flag passed to import.
    const auto& [full, fullKey, fullNotify] = recorder.sales[0];
    EXPECT_EQ(fullKey, u"stripe:test:ch_full");
    EXPECT_FALSE(fullNotify);
    EXPECT_EQ(full.project, u"My Shop");
    EXPECT_EQ(full.customer, u""); // an empty billing e-mail still counts
    EXPECT_EQ(full.countryCode, u"DE");
    EXPECT_EQ(full.number, u"ch_full");
    EXPECT_TRUE(full.vatRate.isZero());
    EXPECT_EQ(full.date, QDateTime::fromSecsSinceEpoch(1'749'000'123, Qt::UTC));
    EXPECT_EQ(full.provider, QStringLiteral("Stripe \u00B7 Test"));
    EXPECT_EQ(full.items[0].name, u"Pro plan");
    // The motivation text must be one of the builder's known messages.
    EXPECT_TRUE(BuilderMessages::all().contains(full.motivation));
    EXPECT_EQ(full.currency, u"EUR");
    EXPECT_EQ(full.batchCount, 1);
    EXPECT_EQ(full.serviceID, connection.id);
    EXPECT_EQ(full.customerIdentifier, u"cus_9");
    EXPECT_FALSE(full.isRefund);

    const Order& bare = recorder.sales[1].order;
    // Without billing details or a receipt e-mail, defaults fill the customer and the item name,
    // and the country code is empty.
    EXPECT_EQ(bare.customer, u"Unknown customer");
    EXPECT_EQ(bare.countryCode, u"");
    EXPECT_EQ(bare.items[0].name, u"Payment");
    EXPECT_FALSE(bare.customerIdentifier);
    EXPECT_TRUE(recorder.sales[1].notify);
    // For the third charge the receipt e-mail becomes the customer.
    EXPECT_EQ(recorder.sales[2].order.customer, u"r@example.com");
}

TEST_F(StripeImportTest, LiveConnectionLabelsAndKeys)
{
    // A live stored connection changes the key prefix to live and the provider label to plain
    // Stripe, and the charge itself must be live as well.
    connection.testMode = false;
    storeConnections({ connection });
    import(charge(QStringLiteral("ch_live"), 1'749'000'000, 100, "usd", true));
    ASSERT_EQ(recorder.sales.size(), 1u);
    EXPECT_EQ(recorder.sales[0].key, u"stripe:live:ch_live");
    EXPECT_EQ(recorder.sales[0].order.provider, u"Stripe");
    // 100 usd minor units give a paid total of 1.
    EXPECT_EQ(recorder.sales[0].order.paidTotal, Decimal::fromString("1"));
}
