/*
 * Tests the PaymentAPI client against the local fixture server. It covers how the client builds an
 * authorised request and decodes a good reply into a typed record. Every other HTTP outcome
 * becomes a PaymentAPIError whose message names the provider and whose retryAfter holds a clamped
 * delay for rate limits. get sends one GET and decodes it into Probe; failure runs the same call
 * and keeps only the error's message and delay. Transport failures arrive as TransportError
 * instead, and paymentErrorMessage is checked to return each error type's own message.
 */
#include "payments/PaymentAPI.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"

#include "core/DodoError.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

// A wire record of the smallest kind: one required text field.
struct Probe {
    QString id;
    // Decoding needs a string "id". A reply without it, or with a numeric id, fails here, and the
    // client reports an unexpected response.
    static Probe fromJson(const JsonValue& value) { return Probe { JsonObjectReader(value).string(u"id") }; }
};

class PaymentAPITest : public ::testing::Test {
protected:
    FixtureServer server;
    QNetworkAccessManager manager;
    // Declared after manager, so the client is built on a manager that already exists.
    PaymentAPI http { &manager };

    Probe get(const QString& path, const QString& provider = QStringLiteral("Stripe"), HTTPQuery query = {},
              HTTPHeaders headers = {})
    {
        // Every call uses the same test key and the fixture's base address; path is relative and
        // joined to the base by the client.
        return awaitTask(http.get<Probe>(path, server.baseUrl(), QStringLiteral("sk_test_123"), provider,
                                         std::move(query), std::move(headers)));
    }

    // The message of the PaymentAPIError the request ends with, and its delay.
    std::pair<QString, std::optional<double>> failure(const QString& path, const QString& provider)
    {
        // Only PaymentAPIError is caught; any other exception, such as a transport error, escapes
        // and fails the test.
        try {
            get(path, provider);
        } catch (const PaymentAPIError& error) {
            return { error.message(), error.retryAfter() };
        }
        // Reached only when the request succeeded; the empty pair returned after it cannot equal
        // any non-empty expected message.
        ADD_FAILURE() << "no PaymentAPIError for " << path.toStdString();
        return {};
    }
};

TEST_F(PaymentAPITest, PreparedRequestHasTheClientsSettings)
{
    const QNetworkRequest request = http.prepare(
        QStringLiteral("v1/charges"), QStringLiteral("https://api.example.test"), QStringLiteral("rk_live_abc"), {});
    // The base address and the path are joined with a single slash.
    EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), u"https://api.example.test/v1/charges");
    // With no extra headers passed, the bearer authorisation is the only raw header, and the
    // transfer timeout is 25 seconds.
    EXPECT_EQ(request.rawHeaderList(), QList<QByteArray> { "Authorization" });
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer rk_live_abc");
    EXPECT_EQ(request.transferTimeout(), 25'000);

    try {
        // An unparsable base address fails before any network use, and the error has no retry
        // delay.
        awaitTask(http.getJson(QStringLiteral("p"), QStringLiteral("not a url"), QStringLiteral("k"),
                               QStringLiteral("Stripe")));
        ADD_FAILURE() << "no error";
    } catch (const PaymentAPIError& error) {
        EXPECT_EQ(error.message(), u"Invalid API address.");
        EXPECT_FALSE(error.retryAfter());
    }
}

TEST_F(PaymentAPITest, SendsOneAuthorisedGetAndDecodesTheReply)
{
    server.route("GET", "/v1/charges", FixtureServer::Response::json(R"({"id":"ch_1","extra":[1,2]})"));
    // Query values with spaces and plus signs are treated as data: the server decodes them back to
    // the same pairs, in the order given.
    const Probe probe = get(QStringLiteral("v1/charges"), QStringLiteral("Stripe"),
                            { { "limit", "100" }, { "starting_after", "ch 0+1" }, { "expand[]", "data.invoice" } },
                            StripePayments::versionHeader());
    EXPECT_EQ(probe.id, u"ch_1");

    ASSERT_EQ(server.requests().size(), 1);
    const FixtureServer::Request& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer sk_test_123");
    EXPECT_EQ(request.header("Stripe-Version"), "2024-06-20");
    // An absent header tests false, so this shows that only the version header that was passed was
    // sent.
    EXPECT_FALSE(request.header("Polar-Version"));
    const QList<std::pair<QString, QString>> expected { { "limit", "100" },
                                                        { "starting_after", "ch 0+1" },
                                                        { "expand[]", "data.invoice" } };
    EXPECT_EQ(request.queryItems, expected);
}

TEST_F(PaymentAPITest, PolarPinsItsVersion)
{
    server.route("GET", "/v1/orders/ord_1", FixtureServer::Response::json(R"({"id":"ord_1"})"));
    get(QStringLiteral("v1/orders/ord_1"), QStringLiteral("Polar"), {}, PolarPayments::versionHeader());
    ASSERT_EQ(server.requests().size(), 1);
    // The second provider's version helper adds its own header and leaves out the first
    // provider's.
    EXPECT_EQ(server.requests().front().header("Polar-Version"), "2026-10");
    EXPECT_FALSE(server.requests().front().header("Stripe-Version"));
}

TEST_F(PaymentAPITest, SendsNoBrokenKey)
{
    server.route("GET", "/v1/account", FixtureServer::Response::json(R"({"id":"acct_1"})"));
    // Keys containing a carriage return or line feed are refused with the reconnect message before
    // sending, so the server log stays empty.
    for (const QString& key : { QStringLiteral("sk_live\r\nX-Injected: 1"), QStringLiteral("sk\nlive") }) {
        try {
            awaitTask(http.getJson(QStringLiteral("v1/account"), server.baseUrl(), key, QStringLiteral("Stripe")));
            ADD_FAILURE() << "no error";
        } catch (const PaymentAPIError& error) {
            EXPECT_EQ(error.message(), u"Reconnect Stripe with a valid key for this environment.");
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PaymentAPITest, StatusesBecomeTheirSentences)
{
    struct Case {
        const char* provider;
        FixtureServer::Response response;
        QString message;
        std::optional<double> retryAfter;
    };
    using R = FixtureServer::Response;
    const QString rateLimit = QStringLiteral(" rate limit reached. Sync will retry automatically.");
    const QString unexpected = QStringLiteral(
        " returned an unexpected response. Sync will retry; no checkpoint was advanced.");
    // Expected mapping: 401 asks to reconnect, 403 reports denied access, and 429 reports a rate
    // limit. Every other non-2xx status, 304 included, reports its code. A 204, or a 2xx body that
    // fails Probe decoding, gives the unexpected-response sentence. Delays: no header gives 60, 5
    // and -10 rise to 30, 7200 falls to 3600, 90.5 stays fractional, and a date is not parsed, so
    // it gives 60.
    const Case cases[] = {
        { "Dodo Payments", R::withStatus(401), "Reconnect Dodo Payments with a valid key for this environment.", {} },
        { "Stripe", R::withStatus(403), "Stripe denied access. Check the key's read permissions and reconnect.", {} },
        { "Polar", R::json(R"({"detail":"Not found"})", 404), "Polar could not sync (HTTP 404).", {} },
        { "Stripe", R::withStatus(500), "Stripe could not sync (HTTP 500).", {} },
        { "Stripe", R::withStatus(400), "Stripe could not sync (HTTP 400).", {} },
        { "Polar", R::withStatus(503), "Polar could not sync (HTTP 503).", {} },
        { "Stripe", R::withStatus(304), "Stripe could not sync (HTTP 304).", {} },
        { "Stripe", R::withStatus(429), "Stripe" + rateLimit, 60 },
        { "Stripe", R::withStatus(429).header("Retry-After", "5"), "Stripe" + rateLimit, 30 },
        { "Stripe", R::withStatus(429).header("Retry-After", "120"), "Stripe" + rateLimit, 120 },
        { "Stripe", R::withStatus(429).header("Retry-After", "90.5"), "Stripe" + rateLimit, 90.5 },
        { "Polar", R::withStatus(429).header("Retry-After", "7200"), "Polar" + rateLimit, 3600 },
        { "Polar", R::withStatus(429).header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"), "Polar" + rateLimit, 60 },
        { "Dodo Payments", R::withStatus(429).header("Retry-After", "-10"), "Dodo Payments" + rateLimit, 30 },
        { "Stripe", R::withStatus(204), "Stripe" + unexpected, {} },
        { "Stripe", R::json("<html>busy</html>"), "Stripe" + unexpected, {} },
        { "Stripe", R::json(R"({"object":"list"})"), "Stripe" + unexpected, {} },
        { "Stripe", R::json(R"({"id":12})", 201), "Stripe" + unexpected, {} },
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own path, so a route from one case cannot answer another.
        const QByteArray path = "/case/" + QByteArray::number(index++);
        server.route("GET", path, c.response);
        SCOPED_TRACE(c.message.toStdString() + " via " + path.toStdString());
        // mid(1) drops the leading slash, because get takes a path relative to the base address.
        const auto [message, retryAfter] = failure(QString::fromLatin1(path.mid(1)), QString::fromUtf8(c.provider));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(retryAfter, c.retryAfter);
    }
}

TEST_F(PaymentAPITest, RetryAfterIsClampedAndDefaulted)
{
    // Parsing rules: an empty or non-numeric value, including trailing text like "12 s" or a date,
    // gives 60. Numbers, scientific notation included, are clamped to 30 through 3600, so 0 and 5
    // become 30 and 7200 becomes 3600. "nan" yields 30 and "inf" yields 3600.
    const std::pair<QByteArray, double> cases[] = {
        { "", 60 },
        { "5", 30 },
        { "30", 30 },
        { "120", 120 },
        { "3600", 3600 },
        { "7200", 3600 },
        { "abc", 60 },
        { "nan", 30 },
        { "inf", 3600 },
        { "1e3", 1000 },
        { "0", 30 },
        { "12 s", 60 },
        { "Wed, 21 Oct 2026 07:28:00 GMT", 60 },
    };
    for (const auto& [header, seconds] : cases)
        EXPECT_EQ(PaymentAPI::retryDelay(header), seconds) << header.constData();
}

TEST_F(PaymentAPITest, RedirectIsReportedNotFollowed)
{
    // The 302 is reported with its code, and the log shows the Location target was never requested
    // even though a route exists for it.
    server.route("GET", "/moved", FixtureServer::Response::withStatus(302).header("Location", "/elsewhere"));
    server.route("GET", "/elsewhere", FixtureServer::Response::json(R"({"id":"stolen"})"));
    EXPECT_EQ(failure(QStringLiteral("moved"), QStringLiteral("Stripe")).first, u"Stripe could not sync (HTTP 302).");
    EXPECT_TRUE(server.requests("/elsewhere").isEmpty());
}

TEST_F(PaymentAPITest, TransportFailuresPassThroughAsTheirOwnError)
{
    // A dropped connection is a transport failure, so it is caught as TransportError rather than
    // PaymentAPIError.
    server.route("GET", "/drop", FixtureServer::Response::dropped());
    try {
        get(QStringLiteral("drop"));
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.message(), u"The network connection was lost.");
        // paymentErrorMessage passes a transport error's message through unchanged.
        EXPECT_EQ(paymentErrorMessage(error), error.message());
    }
}

TEST_F(PaymentAPITest, ErrorMessagesForCallers)
{
    // paymentErrorMessage returns the message of both the API error and the core error type;
    // what() carries the same text as UTF-8, and this API error is not treated as a cancelled
    // request.
    const PaymentAPIError api(QStringLiteral("Stripe could not sync (HTTP 500)."));
    EXPECT_EQ(paymentErrorMessage(api), api.message());
    EXPECT_EQ(QString::fromUtf8(api.what()), api.message());
    EXPECT_FALSE(isCancelledRequest(api));
    const DodoError store(QStringLiteral("The system keyring is unavailable."));
    EXPECT_EQ(paymentErrorMessage(store), store.message());
}

} // namespace
