/*
 * Checks the local HTTP fixture server that the payment tests run against. It covers how it
 * matches routes, logs requests, serves statuses, headers and handler results, keeps connections
 * open, and delays or drops replies. Each test registers routes on the server, then sends requests
 * through fetch. fetch runs one request on the fixture's network manager and copies the reply into
 * a plain Reply before releasing it. get blocks on awaitTask, so assertions always read a finished
 * result. Routes may be added between requests, and the request log keeps every request in arrival
 * order, including those that found no route.
 */
#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A plain copy of a finished reply, so fields can be compared after the QNetworkReply is gone;
// status stays 0 when no HTTP status line arrived, as with a dropped connection.
struct Reply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Lookup uses the exact header name the server sent, because the hash keys are raw bytes and
    // case-sensitive.
    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    QHash<QByteArray, QByteArray> headers;
};

QCoro::Task<Reply> fetch(QNetworkAccessManager* manager, QUrl url, QByteArray method = "GET", QByteArray body = {})
{
    QNetworkRequest request(url);
    // Manual redirects make a 301 the answer itself instead of a second request to its Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Only a request with a body gets the form content type, so bodyless requests carry no
    // Content-Type.
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    co_await reply;
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.error = reply->error();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        out.headers.insert(name, value);
    // The reply is released with deleteLater rather than deleted outright, and only after
    // everything needed has been copied into out.
    reply->deleteLater();
    co_return out;
}

class FixtureServerTest : public ::testing::Test {
protected:
    FixtureServer server;
    QNetworkAccessManager manager;
    // The target is appended to the base address as text, so any percent-encoding in it is what
    // QUrl parses and sends.
    Reply get(const QString& target) { return awaitTask(fetch(&manager, QUrl(server.baseUrl() + target))); }
};

TEST_F(FixtureServerTest, RoutesByMethodPathAndExactQuery)
{
    server.route("GET", "/v1/items", FixtureServer::Response::json(R"({"page":"any"})"));
    server.route("GET", "/v1/items", "limit=2&after=a b", FixtureServer::Response::json(R"({"page":"two"})"));
    server.route("POST", "/token", FixtureServer::Response::json(R"({"ok":true})", 201));

    // The query route matches only when the decoded query equals its text in the same order:
    // "a%20b" decodes to "a b". The reordered query and the bare path both fall back to the route
    // registered without a query.
    EXPECT_EQ(get("/v1/items?limit=2&after=a%20b").body, R"({"page":"two"})");
    EXPECT_EQ(get("/v1/items?after=a%20b&limit=2").body, R"({"page":"any"})"); // order matters
    EXPECT_EQ(get("/v1/items").body, R"({"page":"any"})");
    const Reply missing = get("/nowhere");
    // A path with no route gets 404 but is still logged.
    EXPECT_EQ(missing.status, 404);
    const Reply posted = awaitTask(fetch(&manager, QUrl(server.baseUrl() + "/token"), "POST", "code=abc&x=1"));
    EXPECT_EQ(posted.status, 201);

    // Five requests: three to /v1/items, the 404 and the POST; requests("/v1/items") filters by
    // path alone and ignores the query.
    ASSERT_EQ(server.requests().size(), 5);
    const FixtureServer::Request& first = server.requests().front();
    EXPECT_EQ(first.target, "/v1/items?limit=2&after=a%20b");
    // rawQuery keeps the encoding as sent, while queryValue returns the decoded value.
    EXPECT_EQ(first.rawQuery, "limit=2&after=a%20b");
    EXPECT_EQ(first.queryValue(QStringLiteral("after")), u"a b");
    EXPECT_FALSE(server.requests()[2].hasQuery);
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().body, "code=abc&x=1");
    // Request header lookup ignores case: the lowercase name finds the Content-Type that fetch
    // set.
    EXPECT_EQ(server.requests().back().header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(server.requests("/v1/items").size(), 3);
}

TEST_F(FixtureServerTest, ServesHeadersStatusesAndHandlers)
{
    int calls = 0;
    server.route("GET", "/limited", [&calls](const FixtureServer::Request&) {
        // The handler runs for each request, so the counter makes the first call 429 with
        // Retry-After and every later call 200.
        return ++calls == 1 ? FixtureServer::Response::withStatus(429).header("Retry-After", "120")
                            : FixtureServer::Response::json("{}");
    });
    const Reply limited = get("/limited");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), "120");
    EXPECT_EQ(get("/limited").status, 200);

    server.route("GET", "/gone", FixtureServer::Response::withStatus(301).header("Location", "/new"));
    const Reply moved = get("/gone");
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.header("Location"), "/new");
    // Before /empty has a route it answers 404; the route added afterwards applies from the next
    // request on.
    EXPECT_EQ(get("/empty").status, 404);
    server.route("GET", "/empty", FixtureServer::Response::withStatus(204));
    const Reply empty = get("/empty");
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.body.isEmpty());
}

TEST_F(FixtureServerTest, KeepsConnectionsAliveAndAnswersInOrder)
{
    server.route("GET", "/a", FixtureServer::Response::json(R"({"n":1})"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(get("/a").status, 200);
    // Five sequential gets through one manager reuse one keep-alive connection, so the server
    // counts one.
    EXPECT_EQ(server.connectionCount(), 1);

    // Two requests written back to back on one socket get two answers in order.
    server.route("GET", "/b", FixtureServer::Response::json(R"({"n":2})"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Both requests go out in one write; the second asks the server to close after answering,
    // which is what ends the wait below.
    socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Reading inside the wait drains data as it arrives; the readAll after the wait picks
            // up anything left once the socket closed.
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000));
    received += socket.readAll();
    const qsizetype first = received.indexOf(R"({"n":1})");
    const qsizetype second = received.indexOf(R"({"n":2})");
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    // Both bodies are seven bytes long, so this Content-Length line matches either answer.
    EXPECT_TRUE(received.contains("Content-Length: 7\r\n"));
}

TEST_F(FixtureServerTest, DelaysAndDropsOnRequest)
{
    FixtureServer::Response slow = FixtureServer::Response::json("{}");
    slow.delayMs = 200;
    server.route("GET", "/slow", slow);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(get("/slow").status, 200);
    // Checking for 150 ms rather than 200 leaves 50 ms of slack for timer resolution.
    EXPECT_GE(timer.elapsed(), 150);

    server.route("GET", "/drop", FixtureServer::Response::dropped());
    const Reply dropped = get("/drop");
    // A dropped response closes the socket with no status line, so status stays 0 and the error is
    // RemoteHostClosedError.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.error, QNetworkReply::RemoteHostClosedError);
    // Qt sends a request once more when a reused connection closes under it.
    EXPECT_GE(server.requests("/drop").size(), 1);
}

} // namespace
