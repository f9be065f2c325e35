// The payment check's in-process fixtures, driven by the real request client:
// routing keys, the answers it serves, and what it records of each request.
#include "checks/PaymentFixtures.h"
#include "payments/PaymentAPI.h"

#include "AwaitTask.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

TEST(PaymentFixtures, RoutingKeysFollowCursorAndPageOnly)
{
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        { "https://test.dodopayments.com/payments?page_size=1&page_number=0", "test.dodopayments.com/payments" },
        { "https://test.dodopayments.com/payments?page_size=100&page_number=0&status=succeeded",
          "test.dodopayments.com/payments" },
        { "https://test.dodopayments.com/payments", "test.dodopayments.com/payments" },
        { "https://test.dodopayments.com/payments?page_number=2&page_size=100",
          "test.dodopayments.com/payments:page=2" },
        { "https://api.stripe.com/v1/charges?limit=100&starting_after=ch_fixture",
          "api.stripe.com/v1/charges:after=ch_fixture" },
        { "https://api.stripe.com/v1/charges?page_number=3&starting_after=ch_a",
          "api.stripe.com/v1/charges:after=ch_a:page=3" },
        { "https://test.dodopayments.com/payments/pay%5Fdodo/line-items",
          "test.dodopayments.com/payments/pay_dodo/line-items" },
        { "http://127.0.0.1:9/base/v1/account", "127.0.0.1/base/v1/account" },
    };
    // The routing key drops the scheme, port, page_size, limit and status. A nonzero page_number
    // is kept as ":page=N" and starting_after as ":after=ID", with after before page. So
    // page_number=0 vanishes, while page_number=2 gives ":page=2". The path is percent-decoded, so
    // "pay%5Fdodo" becomes "pay_dodo".
    for (const auto& c : cases)
        EXPECT_EQ(FixtureRouter::routingKey(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.key)) << c.url;
    // prefix strips the scheme, the port and a trailing slash.
    EXPECT_EQ(FixtureRouter::prefix(QStringLiteral("http://127.0.0.1:9/base/")), QStringLiteral("127.0.0.1/base"));
    EXPECT_EQ(FixtureRouter::prefix(QStringLiteral("https://api.stripe.com")), QStringLiteral("api.stripe.com"));
}

TEST(PaymentFixtures, ServesRoutesThroughTheRequestClientAndRecordsEveryRequest)
{
    FixtureTransport transport;
    FixtureRouter& router = transport.router();
    // Before any request the router is read-only, and the Stripe version counts as pinned because
    // no Stripe request disagrees.
    EXPECT_TRUE(router.readOnly());
    EXPECT_TRUE(router.stripeVersionPinned(QStringLiteral("api.stripe.com/v1/")));

    router.setRoute(QStringLiteral("test.dodopayments.com/payments"),
                    JsonValue(JsonValue::Object { { QStringLiteral("items"), JsonValue::array() } }));
    // A 429 answer with a Retry-After header, used to check that the client reads the delay.
    router.setRoute(QStringLiteral("api.stripe.com/v1/refunds"),
                    JsonValue(JsonValue::Object { { QStringLiteral("error"), "rate_limit" } }), 429,
                    { { QStringLiteral("Retry-After"), QStringLiteral("120") } });
    const PaymentAPI http(&transport);

    const JsonValue list = awaitTask(
        http.getJson(QStringLiteral("payments"), QStringLiteral("https://test.dodopayments.com"), QStringLiteral("key"),
                     QStringLiteral("Dodo Payments"), { { QStringLiteral("page_number"), QStringLiteral("0") } }));
    ASSERT_NE(list.find(u"items"), nullptr);
    // Only Dodo Payments so far: nothing to pin.
    EXPECT_TRUE(router.stripeVersionPinned(QStringLiteral("api.stripe.com/v1/")));

    try {
        awaitTask(http.getJson(QStringLiteral("v1/refunds"), QStringLiteral("https://api.stripe.com"),
                               QStringLiteral("key"), QStringLiteral("Stripe"), {},
                               { { "Stripe-Version", "2024-06-20" } }));
        ADD_FAILURE() << "429 accepted";
    } catch (const PaymentAPIError& error) {
        // The 120 comes from the Retry-After header given to the route.
        EXPECT_EQ(error.retryAfter(), 120.0);
    }
    // Still pinned: the refunds request carried 2024-06-20.
    EXPECT_TRUE(router.stripeVersionPinned(QStringLiteral("api.stripe.com/v1/")));
    // No route: 404 "{}", still recorded.
    EXPECT_THROW(awaitTask(http.getJson(QStringLiteral("v1/charges"), QStringLiteral("https://api.stripe.com"),
                                        QStringLiteral("key"), QStringLiteral("Stripe"))),
                 PaymentAPIError);
    // A direct call to response is recorded like a client request. With no route it answers "{}".
    EXPECT_EQ(router.response(QUrl(QStringLiteral("https://x.test/none")), QStringLiteral("GET"), std::nullopt).data,
              QByteArray("{}"));

    // Four requests: payments, refunds, charges, and the direct x.test call.
    ASSERT_EQ(router.requestCount(), 4);
    EXPECT_EQ(router.requests()[0].key, QStringLiteral("test.dodopayments.com/payments"));
    EXPECT_EQ(router.requests()[1].stripeVersion, QStringLiteral("2024-06-20"));
    EXPECT_EQ(router.requests()[2].key, QStringLiteral("api.stripe.com/v1/charges"));
    // Every request so far was a GET.
    EXPECT_TRUE(router.readOnly());
    // The charges request went without the version header.
    EXPECT_FALSE(router.stripeVersionPinned(QStringLiteral("api.stripe.com/v1/")));

    // A single POST is enough to end read-only. The test owns the reply and deletes it.
    QNetworkReply* write = transport.post(
        QNetworkRequest(QUrl(QStringLiteral("https://test.dodopayments.com/payments"))), QByteArray());
    EXPECT_FALSE(router.readOnly());
    EXPECT_EQ(router.requests().back().method, QStringLiteral("POST"));
    delete write;
}

// The version is Stripe's "2024-06-20" whatever the source under check pins.
TEST(PaymentFixtures, StripeRequestsMustPinTheJune2024Version)
{
    const struct {
        const char* url;
        std::optional<QString> version;
        bool pinned;
    } cases[] = {
        { "https://api.stripe.com/v1/charges", QStringLiteral("2024-06-20"), true },
        { "https://api.stripe.com/v1/charges", QStringLiteral("2023-10-16"), false },
        { "https://api.stripe.com/v1/charges", QStringLiteral("2024-06-20.acacia"), false },
        { "https://api.stripe.com/v1/charges", QString(), false },
        { "https://api.stripe.com/v1/charges", std::nullopt, false },
        // Another service's request needs no Stripe version.
        { "https://test.dodopayments.com/payments", std::nullopt, true },
    };
    // A fresh router for each case, so one case's requests cannot affect the next.
    for (const auto& c : cases) {
        FixtureRouter router;
        // A correctly versioned request goes first, so the verdict depends only on the case's own
        // request. The version must match exactly: "2024-06-20.acacia", an empty string and no
        // header all fail. A Dodo request lies outside the prefix and leaves the pin intact.
        router.response(QUrl(QStringLiteral("https://api.stripe.com/v1/account")), QStringLiteral("GET"),
                        QStringLiteral("2024-06-20"));
        router.response(QUrl(QString::fromLatin1(c.url)), QStringLiteral("GET"), c.version);
        EXPECT_EQ(router.stripeVersionPinned(QStringLiteral("api.stripe.com/v1/")), c.pinned)
            << c.url << " " << c.version.value_or(QStringLiteral("(none)")).toStdString();
    }
}

} // namespace
