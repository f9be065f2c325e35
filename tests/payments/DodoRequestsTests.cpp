// Dodo Payments requests and the page walk, against local live and test servers.

#include "DodoTestSupport.h"

using namespace dodo_test;

namespace {

// Builds count listed payments with ids prefix0 to prefix(count−1), all sharing one creation text
// and a total of 100.
std::vector<JsonValue> payments(int count, const char* prefix = "pay_")
{
    std::vector<JsonValue> out;
    for (int i = 0; i < count; ++i)
        out.push_back(listedPayment(QString::fromLatin1(prefix) + QString::number(i),
                                    QStringLiteral("2025-06-01T00:00:00Z"), 100));
    return out;
}

} // namespace

// A walk asks for pages of 100, numbered from 0, and stops at the first page holding fewer than
// 100 items. The query keeps the caller's items in order, then page_size and page_number, and then
// brand_id when the connection has a brand and the path is not refunds.
TEST_F(DodoTest, PagesWalkUntilAShortPageWithTheBrandLast)
{
    const DodoConnection branded = connection(QStringLiteral("Shop"), QStringLiteral("bra_main"));
    live.route("GET", "/payments", listHandler(payments(100)));
    live.route("GET", "/refunds", listHandler({}));
    live.route("GET", "/subscriptions", listHandler({ subscription(QStringLiteral("sub_1"), 100) }));
    DodoConnection liveBranded = branded;
    liveBranded.testMode = false;

    const HTTPQuery window { { QStringLiteral("created_at_gte"), QStringLiteral("2026-11-13T08:05:09Z") },
                             { QStringLiteral("status"), QStringLiteral("succeeded") } };
    // Exactly one full page costs a second, empty request.
    const auto listed = awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), liveBranded, apiKey, window));
    EXPECT_EQ(listed.size(), 100u);
    EXPECT_EQ(listed.front().paymentId, u"pay_0");
    EXPECT_EQ(listed.back().paymentId, u"pay_99");
    const auto requests = live.requests("/payments");
    ASSERT_EQ(requests.size(), 2);
    // In the raw query the window's colons are sent as %3A. queryOf, used below, compares decoded
    // items instead.
    EXPECT_EQ(requests[0].rawQuery,
              "created_at_gte=2026-11-13T08%3A05%3A09Z&status=succeeded&page_size=100&page_number=0&brand_id=bra_main");
    EXPECT_EQ(queryOf(requests[1]),
              (QStringList { "created_at_gte=2026-11-13T08:05:09Z", "status=succeeded", "page_size=100",
                             "page_number=1", "brand_id=bra_main" }));
    // The API key travels as a bearer token, and no Stripe-Version header is sent.
    EXPECT_EQ(requests[0].header("Authorization"), std::optional<QByteArray>("Bearer dodo_key_1"));
    EXPECT_FALSE(requests[0].header("Stripe-Version"));
    EXPECT_TRUE(test.requests().isEmpty()); // a live connection asks the live API only

    // Refunds never carry the brand; subscriptions do.
    awaitTask(source().pages<DodoRefund>(QStringLiteral("refunds"), liveBranded, apiKey, window));
    EXPECT_EQ(
        queryOf(live.requests("/refunds")[0]),
        (QStringList { "created_at_gte=2026-11-13T08:05:09Z", "status=succeeded", "page_size=100", "page_number=0" }));
    const HTTPQuery active { { QStringLiteral("status"), QStringLiteral("active") } };
    EXPECT_EQ(awaitTask(source().pages<DodoSubscription>(QStringLiteral("subscriptions"), liveBranded, apiKey, active))
                  .size(),
              1u);
    EXPECT_EQ(queryOf(live.requests("/subscriptions")[0]),
              (QStringList { "status=active", "page_size=100", "page_number=0", "brand_id=bra_main" }));

    // All brands: no brand item at all; the test API for a test connection.
    test.route("GET", "/payments", listHandler(payments(3)));
    const DodoConnection allBrands = connection();
    EXPECT_EQ(awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), allBrands, apiKey, window)).size(), 3u);
    EXPECT_EQ(
        queryOf(test.requests("/payments")[0]),
        (QStringList { "created_at_gte=2026-11-13T08:05:09Z", "status=succeeded", "page_size=100", "page_number=0" }));
}

// 150 items are at least a page size, so every page looks full and the walk never meets a short
// one. It gives up after page_number 999, which is 1000 requests, with a DodoError.
TEST_F(DodoTest, AWalkThatNeverEndsStopsAtThePageLimit)
{
    const DodoConnection c = connection();
    // A server that ignores page_number; 150 items are as full as 100.
    const QByteArray full = items(payments(150));
    test.route("GET", "/payments", [&](const FixtureServer::Request&) { return FixtureServer::Response::json(full); });
    try {
        // The larger wait allows for the thousand local round trips.
        awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), c, apiKey), 120'000);
        FAIL() << "the walk ended";
    } catch (const DodoError& error) {
        EXPECT_EQ(error.message(), u"History is too large to sync in one pass.");
    }
    const auto requests = test.requests("/payments");
    ASSERT_EQ(requests.size(), 1000);
    EXPECT_EQ(requests.last().queryValue(QStringLiteral("page_number")), std::optional<QString>(QStringLiteral("999")));
}

// A single-object request carries no query at all, so no page size, page number or brand is added
// to it.
TEST_F(DodoTest, ObjectRequestsUseEncodedIdsAndNoQuery)
{
    const DodoConnection c = connection(QStringLiteral("Shop"), QStringLiteral("bra_main"));
    test.setFallback([](const FixtureServer::Request&) {
        return FixtureServer::Response::json(
            payment(QStringLiteral("x"), QStringLiteral("2025-06-01T00:00:00Z"), 100).toJson());
    });
    const QString id = QStringLiteral("pay_AB-1/../../refunds?x=1");
    awaitTask(source().request<DodoPayment>(QStringLiteral("payments/") + DodoPayments::encodedID(id), c, apiKey));
    ASSERT_EQ(test.requests().size(), 1);
    const FixtureServer::Request& request = test.requests()[0];
    // The network layer sends "_", "-" and "." as themselves (the same path to any
    // server); everything that could leave the segment stays encoded.
    EXPECT_EQ(request.target, "/payments/pay_AB-1%2F..%2F..%2Frefunds%3Fx%3D1");
    EXPECT_FALSE(request.hasQuery);
    EXPECT_TRUE(live.requests().isEmpty());
}

// 401 and 403 have their own texts, and other failing statuses name the HTTP code. For 429,
// retryAfter is the Retry-After seconds but never below 30 (5 gives 30, 120 stays 120), and 60
// when the header is absent. A body without "items", or an item missing a required key, gives the
// unexpected-response text with no retry delay.
TEST_F(DodoTest, FailuresSpeakOfDodoPayments)
{
    const DodoConnection c = connection();
    const struct {
        FixtureServer::Response reply;
        QString message;
        std::optional<double> retryAfter;
    } cases[] = {
        { statusReply(401), QStringLiteral("Reconnect Dodo Payments with a valid key for this environment."),
          std::nullopt },
        { statusReply(403),
          QStringLiteral("Dodo Payments denied access. Check the key's read permissions and reconnect."),
          std::nullopt },
        { statusReply(404), QStringLiteral("Dodo Payments could not sync (HTTP 404)."), std::nullopt },
        { statusReply(500), QStringLiteral("Dodo Payments could not sync (HTTP 500)."), std::nullopt },
        { statusReply(429).header("Retry-After", "5"),
          QStringLiteral("Dodo Payments rate limit reached. Sync will retry automatically."), 30.0 },
        { statusReply(429).header("Retry-After", "120"),
          QStringLiteral("Dodo Payments rate limit reached. Sync will retry automatically."), 120.0 },
        { statusReply(429), QStringLiteral("Dodo Payments rate limit reached. Sync will retry automatically."), 60.0 },
        { FixtureServer::Response::json(R"({"data":[]})"),
          QStringLiteral("Dodo Payments returned an unexpected response. Sync will retry; no checkpoint was advanced."),
          std::nullopt },
        { FixtureServer::Response::json(
              items({ without(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { "currency" }) })),
          QStringLiteral("Dodo Payments returned an unexpected response. Sync will retry; no checkpoint was advanced."),
          std::nullopt },
    };
    for (const auto& c2 : cases) {
        test.route("GET", "/payments", c2.reply);
        try {
            awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), c, apiKey));
            ADD_FAILURE() << "no failure for " << c2.message.toStdString();
        } catch (const PaymentAPIError& error) {
            EXPECT_EQ(error.message(), c2.message);
            EXPECT_EQ(error.retryAfter(), c2.retryAfter) << c2.message.toStdString();
        }
    }
}

// A token cancelled before the walk starts sends no request at all.
TEST_F(DodoTest, ACancelledWalkAsksNothing)
{
    const DodoConnection c = connection();
    test.route("GET", "/payments", listHandler(payments(150)));
    CancelToken token;
    token.cancel();
    EXPECT_THROW(awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), c, apiKey, {}, token)), Cancelled);
    EXPECT_TRUE(test.requests().isEmpty());

    // Cancelled while the first page is in flight: no second page.
    CancelToken later;
    // The cancel lands while the first page is being answered. Its 150 items would call for a
    // second page, so a single request proves the token is checked between pages.
    test.route("GET", "/payments", [&](const FixtureServer::Request& request) {
        later.cancel();
        return listHandler(payments(150))(request);
    });
    EXPECT_THROW(awaitTask(source().pages<DodoPayment>(QStringLiteral("payments"), c, apiKey, {}, later)), Cancelled);
    EXPECT_EQ(test.requests().size(), 1);
}
