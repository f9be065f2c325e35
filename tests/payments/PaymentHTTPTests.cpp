/*
 * Tests PaymentHTTP, the payment client that joins a base address and relative path into a checked
 * URL and sends one authorised GET. It can add either provider's version header and decodes the
 * JSON reply into a typed record. address is tested alone for the URLs it refuses and for how it
 * encodes query pairs. Requests run against the local fixture server, whose log shows what reached
 * the wire, including the absence of cookies and bodies. Non-success replies become
 * PaymentAPIError with a provider-named sentence and, for rate limits, a clamped delay. Dropped
 * connections, refusals and timeouts become PaymentTransportError, and a client built on a
 * NetworkSession starts the session only when its first request is sent.
 */
#include "payments/PaymentHTTP.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// A wire record of the smallest kind: one required text field.
struct Probe {
    QString id;
    // Decoding needs a string "id"; a missing or non-string id makes the client report an
    // unexpected response instead of returning a record.
    static Probe fromJson(const JsonValue& value) { return Probe { JsonObjectReader(value).string(u"id") }; }
};

class PaymentHTTPTest : public ::testing::Test {
protected:
    FixtureServer server;
    QNetworkAccessManager manager;
    // Built on the manager declared just above; the NetworkSession constructor is covered by its
    // own test.
    PaymentHTTP http { &manager };

    Probe get(const QString& path, const QString& provider = QStringLiteral("Stripe"), PaymentQuery query = {},
              std::optional<QString> stripeVersion = std::nullopt, std::optional<QString> polarVersion = std::nullopt)
    {
        // The two optional strings fill the two version headers in that order; a nullopt leaves
        // its header out.
        return awaitTask(http.get<Probe>(path, server.baseUrl(), QStringLiteral("sk_test_123"), provider,
                                         std::move(query), std::move(stripeVersion), std::move(polarVersion)));
    }

    // The message of the PaymentAPIError the request ends with, and its delay.
    std::pair<QString, std::optional<double>> failure(const QString& path, const QString& provider)
    {
        // Only PaymentAPIError is caught here; a PaymentTransportError escapes and fails the
        // calling test.
        try {
            get(path, provider);
        } catch (const PaymentAPIError& error) {
            return { error.message(), error.retryAfter() };
        }
        ADD_FAILURE() << "no PaymentAPIError for " << path.toStdString();
        return {};
    }
};

TEST_F(PaymentHTTPTest, PreparedRequestCarriesKeyVersionsAndNoCacheOrRedirects)
{
    const QNetworkRequest request = http.prepare(
        QStringLiteral("v1/charges"), QStringLiteral("https://api.example.test"), QStringLiteral("rk_live_abc"), {},
        QStringLiteral("2024-06-20"), std::nullopt);
    EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), u"https://api.example.test/v1/charges");
    // Comparing the whole list shows Authorization comes first, then the version header, and
    // nothing else was added.
    EXPECT_EQ(request.rawHeaderList(), (QList<QByteArray> { "Authorization", "Stripe-Version" }));
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer rk_live_abc");
    EXPECT_EQ(request.rawHeader("Stripe-Version"), "2024-06-20");
    EXPECT_EQ(request.transferTimeout(), 25'000);
    // AlwaysNetwork bypasses any cache, and the manual redirect policy makes a redirect come back
    // as a status.
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), QNetworkRequest::AlwaysNetwork);
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              QNetworkRequest::ManualRedirectPolicy);

    const QNetworkRequest bare = http.prepare(QStringLiteral("payments"), QStringLiteral("https://test.example"),
                                              QStringLiteral("k"), {}, std::nullopt, std::nullopt);
    // With both versions absent, only Authorization remains.
    EXPECT_EQ(bare.rawHeaderList(), QList<QByteArray> { "Authorization" });
    const QNetworkRequest polar = http.prepare(QStringLiteral("orders/1"), QStringLiteral("https://polar.example/v1"),
                                               QStringLiteral("k"), {}, std::nullopt, QStringLiteral("2026-10"));
    EXPECT_EQ(polar.rawHeaderList(), (QList<QByteArray> { "Authorization", "Polar-Version" }));
    // A base that already has a path keeps it: "/v1" joined with "orders/1" gives "/v1/orders/1".
    EXPECT_EQ(polar.url().path(), u"/v1/orders/1");
}

TEST_F(PaymentHTTPTest, AddressJoinsWithOneSlashAndAddsQueryOnlyWhenGiven)
{
    struct Case {
        const char* base;
        const char* path;
        PaymentQuery query;
        std::optional<QString> expected; // absent: "Invalid API address."
    };
    // Expected addresses: query pairs keep their given order, brackets in keys are
    // percent-encoded, and a key whose value is nullopt is written bare without "=". "%2E%2Ex" is
    // an ordinary segment and prints as "..x", unlike a segment that decodes to exactly "." or
    // "..". An empty or unparsable base, the ftp scheme and a space in the path are all refused,
    // while a plain http base is accepted, as the refused-port case further down relies on.
    const Case cases[] = {
        { "https://api.example.test", "v1/charges", {}, QStringLiteral("https://api.example.test/v1/charges") },
        // Slashes already present are kept as they are.
        { "https://api.example.test/", "v1/x", {}, QStringLiteral("https://api.example.test//v1/x") },
        { "https://api.example.test", "/v1/x", {}, QStringLiteral("https://api.example.test//v1/x") },
        // An id encoded as one segment stays one segment.
        { "https://h.example/v1", "orders/a%2Fb", {}, QStringLiteral("https://h.example/v1/orders/a%2Fb") },
        { "https://h.example",
          "v1/charges",
          { { "limit", "100" }, { "created[gte]", "1700000000" }, { "expand[]", "data.invoice" } },
          QStringLiteral(
              "https://h.example/v1/charges?limit=100&created%5Bgte%5D=1700000000&expand%5B%5D=data.invoice") },
        // Values reach the service as themselves: "+", "&", "=" and spaces are encoded.
        { "https://h.example",
          "p",
          { { "b", "x+y&z=1 2" }, { "a", std::nullopt } },
          QStringLiteral("https://h.example/p?b=x%2By%26z%3D1%202&a") },
        // Dot-segments, even encoded ones, would climb out of the path.
        { "https://h.example/v1", "charges/%2E%2E", {}, std::nullopt },
        { "https://h.example/v1", "invoices/%2E", {}, std::nullopt },
        { "https://h.example/v1", "charges/..", {}, std::nullopt },
        { "https://h.example/v1", "charges/%2E%2Ex", {}, QStringLiteral("https://h.example/v1/charges/..x") },
        { "not a url", "p", {}, std::nullopt },
        { "ftp://h.example", "p", {}, std::nullopt },
        { "https://h.example", "has space", {}, std::nullopt },
        { "", "p", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        const auto url = PaymentHTTP::address(QString::fromUtf8(c.path), QString::fromUtf8(c.base), c.query);
        // Presence must match before the text is compared; when both sides are absent, the case
        // ends here.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected);
        }
    }
    try {
        // Through getJson the same refusal becomes a PaymentAPIError with no delay, raised before
        // anything is sent.
        awaitTask(http.getJson(QStringLiteral("p"), QStringLiteral("not a url"), QStringLiteral("k"),
                               QStringLiteral("Stripe")));
        ADD_FAILURE() << "no error";
    } catch (const PaymentAPIError& error) {
        EXPECT_EQ(error.message(), u"Invalid API address.");
        EXPECT_FALSE(error.retryAfter());
    }
}

TEST_F(PaymentHTTPTest, SendsOneAuthorisedGetAndDecodesTheReply)
{
    server.route("GET", "/v1/charges", FixtureServer::Response::json(R"({"id":"ch_1","extra":[1,2]})"));
    const Probe probe = get(QStringLiteral("v1/charges"), QStringLiteral("Stripe"),
                            { { "limit", "100" }, { "starting_after", "ch 0+1" }, { "expand[]", "data.invoice" } },
                            QStringLiteral("2024-06-20"));
    EXPECT_EQ(probe.id, u"ch_1");

    ASSERT_EQ(server.requests().size(), 1);
    const FixtureServer::Request& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    // A GET carries no body, and the client adds no Cookie header.
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header("authorization"), "Bearer sk_test_123");
    EXPECT_EQ(request.header("Stripe-Version"), "2024-06-20");
    EXPECT_FALSE(request.header("Polar-Version"));
    EXPECT_FALSE(request.header("Cookie"));
    const QList<std::pair<QString, QString>> expected { { "limit", "100" },
                                                        { "starting_after", "ch 0+1" },
                                                        { "expand[]", "data.invoice" } };
    // Query pairs arrive decoded and in the order given.
    EXPECT_EQ(request.queryItems, expected);
}

TEST_F(PaymentHTTPTest, ASessionMadeOnFirstUseStartsWithTheFirstRequest)
{
    server.route("GET", "/v1/charges", FixtureServer::Response::json(R"({"id":"ch_1"})"));
    // The session is passed by pointer, so the copy below shares it with the original.
    NetworkSession session;
    const PaymentHTTP lazy(&session);
    const PaymentHTTP copy = lazy;
    // Preparing a request does not start the session; only sending one does.
    copy.prepare(QStringLiteral("v1/charges"), server.baseUrl(), QStringLiteral("sk_1"), {}, std::nullopt,
                 std::nullopt);
    EXPECT_FALSE(session.isStarted());

    for (const PaymentHTTP& client : { lazy, copy }) {
        const Probe probe = awaitTask(
            client.get<Probe>(QStringLiteral("v1/charges"), server.baseUrl(), QStringLiteral("sk_1"), "Stripe"));
        EXPECT_EQ(probe.id, u"ch_1");
        // After a get the session is started, and both the original and the copy report the
        // manager the session created.
        EXPECT_TRUE(session.isStarted());
        EXPECT_EQ(client.session(), session.manager());
    }
    // One request per client reached the server.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(PaymentHTTPTest, KeepsNoCookiesAndSendsNoBrokenKey)
{
    server.route("GET", "/v1/account",
                 FixtureServer::Response::json(R"({"id":"acct_1"})").header("Set-Cookie", "session=abc; Path=/"));
    get(QStringLiteral("v1/account"));
    get(QStringLiteral("v1/account"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().back().header("Cookie"));

    // Keys with a carriage return or line feed are refused with the reconnect message; the count
    // still at 2 shows neither reached the server.
    for (const QString& key : { QStringLiteral("sk_live\r\nX-Injected: 1"), QStringLiteral("sk\nlive") }) {
        try {
            awaitTask(http.getJson(QStringLiteral("v1/account"), server.baseUrl(), key, QStringLiteral("Stripe")));
            ADD_FAILURE() << "no error";
        } catch (const PaymentAPIError& error) {
            EXPECT_EQ(error.message(), u"Reconnect Stripe with a valid key for this environment.");
        }
    }
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(PaymentHTTPTest, EmptyQuerySendsNoQuestionMark)
{
    server.route("GET", "/v1/orders/ord_1", FixtureServer::Response::json(R"({"id":"ord_1"})"));
    get(QStringLiteral("v1/orders/ord_1"), QStringLiteral("Polar"), {}, std::nullopt, QStringLiteral("2026-10"));
    ASSERT_EQ(server.requests().size(), 1);
    // With an empty query the target has no trailing "?", and only the requested version header is
    // present.
    EXPECT_EQ(server.requests().front().target, "/v1/orders/ord_1");
    EXPECT_FALSE(server.requests().front().hasQuery);
    EXPECT_EQ(server.requests().front().header("Polar-Version"), "2026-10");
    EXPECT_FALSE(server.requests().front().header("Stripe-Version"));
}

TEST_F(PaymentHTTPTest, StatusesBecomeTheirSentences)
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
    // Mapping under test: 401 and 403 get their own sentences, and 429 gets the rate-limit
    // sentence with a delay. Other non-2xx statuses, 304 included, report their code, and a 204 or
    // an undecodable 2xx body gets the unexpected-response sentence. For example, Retry-After 5
    // rises to the 30-second floor, 7200 falls to the 3600 cap, and an absent or date value gives
    // 60.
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
        // A separate path per case keeps each route answering only its own request.
        const QByteArray path = "/case/" + QByteArray::number(index++);
        server.route("GET", path, c.response);
        SCOPED_TRACE(c.message.toStdString() + " via " + path.toStdString());
        // mid(1) strips the leading slash, because get expects a path relative to the base.
        const auto [message, retryAfter] = failure(QString::fromLatin1(path.mid(1)), QString::fromUtf8(c.provider));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(retryAfter, c.retryAfter);
    }
}

TEST_F(PaymentHTTPTest, RetryAfterIsClampedAndDefaulted)
{
    // retryDelay falls back to 60 for empty or non-numeric input, trailing text and dates
    // included. Numeric input, "1e3" among it, is clamped to 30 through 3600, so 0 and 5 give 30,
    // 7200 gives 3600, "nan" gives 30 and "inf" gives 3600.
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
        EXPECT_EQ(PaymentHTTP::retryDelay(header), seconds) << header.constData();
}

TEST_F(PaymentHTTPTest, RedirectIsReportedNotFollowed)
{
    server.route("GET", "/moved", FixtureServer::Response::withStatus(302).header("Location", "/elsewhere"));
    server.route("GET", "/elsewhere", FixtureServer::Response::json(R"({"id":"stolen"})"));
    // The 302 is reported as a failure carrying its code, and the route at its Location is never
    // requested.
    EXPECT_EQ(failure(QStringLiteral("moved"), QStringLiteral("Stripe")).first, u"Stripe could not sync (HTTP 302).");
    EXPECT_TRUE(server.requests("/elsewhere").isEmpty());
}

TEST_F(PaymentHTTPTest, TransportFailuresPassThroughAsTheirOwnError)
{
    // A connection dropped mid-request is a transport error, not a cancellation, and
    // paymentErrorMessage passes its message through.
    server.route("GET", "/drop", FixtureServer::Response::dropped());
    try {
        get(QStringLiteral("drop"));
        ADD_FAILURE() << "no error";
    } catch (const PaymentTransportError& error) {
        EXPECT_EQ(error.message(), u"The network connection was lost.");
        EXPECT_FALSE(error.isCancelled());
        EXPECT_EQ(paymentErrorMessage(error), error.message());
    }

    // A port nobody listens on.
    QTcpServer closed;
    // Port 0 picks a free local port; closing the listener leaves nobody listening there, so the
    // connect is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString deadBase = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    try {
        awaitTask(http.getJson(QStringLiteral("x"), deadBase, QStringLiteral("k"), QStringLiteral("Stripe")));
        ADD_FAILURE() << "no error";
    } catch (const PaymentTransportError& error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
        EXPECT_EQ(error.message(), u"Could not connect to the server.");
    }
}

TEST_F(PaymentHTTPTest, SilentServerTimesOut)
{
    // A 300 ms transfer timeout against a 5 second server delay forces the timeout path.
    PaymentHTTP impatient(&manager, std::chrono::milliseconds(300));
    FixtureServer::Response slow = FixtureServer::Response::json(R"({"id":"late"})");
    slow.delayMs = 5'000;
    server.route("GET", "/slow", slow);
    try {
        awaitTask(impatient.getJson(QStringLiteral("slow"), server.baseUrl(), QStringLiteral("k"),
                                    QStringLiteral("Dodo Payments")));
        ADD_FAILURE() << "no error";
    } catch (const PaymentTransportError& error) {
        // A timeout is reported as its own kind of transport error and does not count as a
        // cancellation.
        EXPECT_TRUE(error.isTimeout());
        EXPECT_FALSE(isCancellation(error));
        EXPECT_EQ(error.message(), u"The request timed out.");
    }
}

TEST_F(PaymentHTTPTest, ErrorMessagesForCallers)
{
    const PaymentAPIError api(QStringLiteral("Stripe could not sync (HTTP 500)."));
    EXPECT_EQ(paymentErrorMessage(api), api.message());
    EXPECT_EQ(QString::fromUtf8(api.what()), api.message());
    EXPECT_FALSE(isCancellation(api));
    // A transport error with OperationCanceledError counts as a cancellation; the API error above
    // does not.
    const PaymentTransportError cancelled(QNetworkReply::OperationCanceledError, QStringLiteral("x"));
    EXPECT_TRUE(isCancellation(cancelled));
}

} // namespace
