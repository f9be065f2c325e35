/*
 * Tests HTTPClient against a local FixtureServer that records every request it receives. Requests
 * are built in two steps. First, address joins the path, base URL and query into an optional QUrl.
 * Then prepare adds the bearer key, caller headers, the client's transfer timeout, and no-cache
 * and manual-redirect attributes. get runs the request as a coroutine task that awaitTask waits
 * on. The tests check what reaches the server, that cookies and redirects are not followed, and
 * how dropped, refused and silent connections surface as TransportError. They also check how a
 * cancellation is told apart from other failures.
 */
#include "net/CancelToken.h"
#include "net/HTTPClient.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh server, its own network manager and a client with a 25-second transfer
// timeout.
class HTTPClientTest : public ::testing::Test {
protected:
    FixtureServer server;
    QNetworkAccessManager manager;
    HTTPClient http { &manager, 25'000ms };

    // When the address is rejected, the test fails but a request is still returned, built on an
    // empty URL.
    QNetworkRequest prepared(const QString& path, HTTPQuery query = {}, HTTPHeaders headers = {}) const
    {
        const std::optional<QUrl> url = HTTPClient::address(path, server.baseUrl(), query);
        EXPECT_TRUE(url) << path.toStdString();
        return http.prepare(url.value_or(QUrl()), QStringLiteral("sk_test_123"), headers);
    }

    HTTPAnswer get(const QString& path, HTTPQuery query = {}, HTTPHeaders headers = {})
    {
        return awaitTask(http.get(prepared(path, std::move(query), std::move(headers))));
    }

    // The TransportError a request ends with.
    TransportError transportFailure(const HTTPClient& client, const QNetworkRequest& request)
    {
        // Returns the caught TransportError. Any other exception type propagates out of the test.
        try {
            awaitTask(client.get(request));
        } catch (const TransportError& error) {
            return error;
        }
        // A request that succeeded is reported as a failure, and a NoError placeholder is returned
        // so the caller can go on.
        ADD_FAILURE() << "no TransportError for " << request.url().toString().toStdString();
        return TransportError(QNetworkReply::NoError, {});
    }
};

TEST_F(HTTPClientTest, PreparedRequestCarriesKeyHeadersAndNoCacheOrRedirects)
{
    const QNetworkRequest request = http.prepare(QUrl(QStringLiteral("https://api.example.test/v1/charges")),
                                                 QStringLiteral("rk_live_abc"), { { "Stripe-Version", "2024-06-20" } });
    EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), u"https://api.example.test/v1/charges");
    // Headers keep the order they were given in, with Authorization placed first.
    EXPECT_EQ(request.rawHeaderList(), (QList<QByteArray> { "Authorization", "Stripe-Version" }));
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer rk_live_abc");
    EXPECT_EQ(request.rawHeader("Stripe-Version"), "2024-06-20");
    // The client's 25-second timeout is carried on the request in milliseconds.
    EXPECT_EQ(request.transferTimeout(), 25'000);
    // Answers are never served from a cache, and redirects are handed back to the caller instead
    // of being followed.
    EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), QNetworkRequest::AlwaysNetwork);
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              QNetworkRequest::ManualRedirectPolicy);

    const QNetworkRequest bare = http.prepare(QUrl(QStringLiteral("https://test.example/payments")),
                                              QStringLiteral("k"));
    EXPECT_EQ(bare.rawHeaderList(), QList<QByteArray> { "Authorization" });
    const QNetworkRequest two = http.prepare(QUrl(QStringLiteral("https://polar.example/v1/orders/1")),
                                             QStringLiteral("k"), { { "Polar-Version", "2026-10" }, { "A", "b" } });
    EXPECT_EQ(two.rawHeaderList(), (QList<QByteArray> { "Authorization", "Polar-Version", "A" }));
}

TEST_F(HTTPClientTest, AddressJoinsWithOneSlashAndAddsQueryOnlyWhenGiven)
{
    // A case with no expected value means address must return no URL for that base, path and
    // query.
    struct Case {
        const char* base;
        const char* path;
        HTTPQuery query;
        std::optional<QString> expected; // absent: no address
    };
    // One slash is inserted only when neither side has one, so an existing slash gives a double
    // slash. Query keys and values are percent-encoded, brackets included, and a key with no value
    // is written bare. A dot or dot-dot segment, plain or encoded, is rejected, while a segment
    // that merely starts with dots is decoded and kept. Unparsable, empty and ftp bases are
    // rejected, and so are paths with a space.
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
        const auto url = HTTPClient::address(QString::fromUtf8(c.path), QString::fromUtf8(c.base), c.query);
        // Presence is compared first, so a wrong rejection stops the loop before the expected
        // value is dereferenced.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected);
        }
    }
}

TEST_F(HTTPClientTest, SendsOneAuthorisedGetWithItsQueryAndHeaders)
{
    server.route("GET", "/v1/charges", FixtureServer::Response::json(R"({"id":"ch_1","extra":[1,2]})"));
    const HTTPAnswer answer = get(
        QStringLiteral("v1/charges"),
        { { "limit", "100" }, { "starting_after", "ch 0+1" }, { "expand[]", "data.invoice" } },
        { { "Stripe-Version", "2024-06-20" } });
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"id":"ch_1","extra":[1,2]})");
    EXPECT_FALSE(answer.bodyTooLarge);

    ASSERT_EQ(server.requests().size(), 1);
    const FixtureServer::Request& request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.body.isEmpty());
    // The lookup in lower case still finds the Authorization header that was sent.
    EXPECT_EQ(request.header("authorization"), "Bearer sk_test_123");
    EXPECT_EQ(request.header("Stripe-Version"), "2024-06-20");
    // Only the headers given to prepare are sent: no other service's version header and no cookie.
    EXPECT_FALSE(request.header("Polar-Version"));
    EXPECT_FALSE(request.header("Cookie"));
    // The server decodes the query back into pairs in their original order, so the space and the
    // plus arrive unchanged.
    const QList<std::pair<QString, QString>> expected { { "limit", "100" },
                                                        { "starting_after", "ch 0+1" },
                                                        { "expand[]", "data.invoice" } };
    EXPECT_EQ(request.queryItems, expected);
}

TEST_F(HTTPClientTest, ASessionMadeOnFirstUseStartsWithTheFirstRequest)
{
    server.route("GET", "/v1/charges", FixtureServer::Response::json(R"({"id":"ch_1"})"));
    NetworkSession session;
    const HTTPClient lazy(&session, 25'000ms);
    const HTTPClient copy = lazy;
    const QUrl url = *HTTPClient::address(QStringLiteral("v1/charges"), server.baseUrl(), {});
    // Preparing a request does not start the session; only a get does.
    copy.prepare(url, QStringLiteral("sk_1"));
    EXPECT_FALSE(session.isStarted());

    // The original and its copy share one session, which the first get starts and the second
    // reuses.
    for (const HTTPClient& client : { lazy, copy }) {
        const HTTPAnswer answer = awaitTask(client.get(client.prepare(url, QStringLiteral("sk_1"))));
        EXPECT_EQ(answer.body, R"({"id":"ch_1"})");
        EXPECT_TRUE(session.isStarted());
        EXPECT_EQ(client.session(), session.manager());
    }
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(HTTPClientTest, KeepsNoCookies)
{
    // The server sets a cookie on each answer, yet the second request must still carry none.
    server.route("GET", "/v1/account",
                 FixtureServer::Response::json(R"({"id":"acct_1"})").header("Set-Cookie", "session=abc; Path=/"));
    get(QStringLiteral("v1/account"));
    get(QStringLiteral("v1/account"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().back().header("Cookie"));
}

TEST_F(HTTPClientTest, EmptyQuerySendsNoQuestionMark)
{
    server.route("GET", "/v1/orders/ord_1", FixtureServer::Response::json(R"({"id":"ord_1"})"));
    get(QStringLiteral("v1/orders/ord_1"), {}, { { "Polar-Version", "2026-10" } });
    ASSERT_EQ(server.requests().size(), 1);
    // With no query items, the target has no trailing question mark.
    EXPECT_EQ(server.requests().front().target, "/v1/orders/ord_1");
    EXPECT_FALSE(server.requests().front().hasQuery);
    EXPECT_EQ(server.requests().front().header("Polar-Version"), "2026-10");
    EXPECT_FALSE(server.requests().front().header("Stripe-Version"));
}

TEST_F(HTTPClientTest, RedirectIsAnsweredNotFollowed)
{
    // The manual policy hands back the 302 itself. The target route exists, so a followed redirect
    // would show up as a request to it.
    server.route("GET", "/moved", FixtureServer::Response::withStatus(302).header("Location", "/elsewhere"));
    server.route("GET", "/elsewhere", FixtureServer::Response::json(R"({"id":"stolen"})"));
    EXPECT_EQ(get(QStringLiteral("moved")).status, 302);
    EXPECT_TRUE(server.requests("/elsewhere").isEmpty());
}

TEST_F(HTTPClientTest, TransportFailuresAreTheirOwnError)
{
    server.route("GET", "/drop", FixtureServer::Response::dropped());
    const TransportError dropped = transportFailure(http, prepared(QStringLiteral("drop")));
    // A connection closed before any answer becomes a TransportError with a readable message,
    // which requestErrorMessage passes through unchanged.
    EXPECT_EQ(dropped.message(), u"The network connection was lost.");
    EXPECT_FALSE(dropped.isCancelled());
    EXPECT_EQ(requestErrorMessage(dropped), dropped.message());

    // A port nobody listens on.
    QTcpServer closed;
    // Listening on port 0 picks a free port, and closing it leaves a port that refuses
    // connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl dead(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
    closed.close();
    const TransportError refused = transportFailure(http, http.prepare(dead, QStringLiteral("k")));
    EXPECT_EQ(refused.code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(refused.message(), u"Could not connect to the server.");
}

TEST_F(HTTPClientTest, SilentServerTimesOut)
{
    // A 300 ms timeout against a five-second delay ends the transfer before any answer arrives.
    const HTTPClient impatient(&manager, 300ms);
    FixtureServer::Response slow = FixtureServer::Response::json(R"({"id":"late"})");
    slow.delayMs = 5'000;
    server.route("GET", "/slow", slow);
    const QUrl url = *HTTPClient::address(QStringLiteral("slow"), server.baseUrl(), {});
    const TransportError error = transportFailure(impatient, impatient.prepare(url, QStringLiteral("k")));
    EXPECT_TRUE(error.isTimeout());
    // A timeout counts as neither kind of cancellation.
    EXPECT_FALSE(isCancelledRequest(error));
    EXPECT_FALSE(isCancelledError(error));
    EXPECT_EQ(error.message(), u"The request timed out.");
}

TEST_F(HTTPClientTest, CancellationsAreRecognised)
{
    // isCancelledRequest accepts a TransportError with the cancel code but not a Cancelled
    // exception. isCancelledError accepts both, and an unrelated exception matches neither.
    const TransportError cancelled(QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(isCancelledRequest(cancelled));
    EXPECT_TRUE(isCancelledError(cancelled));
    EXPECT_EQ(cancelled.message(), u"The request was cancelled.");
    EXPECT_FALSE(isCancelledRequest(Cancelled()));
    EXPECT_TRUE(isCancelledError(Cancelled()));
    EXPECT_FALSE(isCancelledError(std::runtime_error("x")));
}

} // namespace
