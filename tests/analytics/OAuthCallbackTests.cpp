/*
 * Tests GoogleOAuthCallback, the loopback listener that receives the browser's redirect, by
 * writing raw HTTP to it from sockets. Attempt starts one authorize() call with state "st8" in a
 * coroutine that records the handed redirect URI, the opened URL and the outcome. Its destructor
 * finishes the callback with Cancelled, so no attempt outlives its test. The tests check which
 * requests get 400 and which one ends the attempt with 200, that oversized and unfinished requests
 * are dropped, the cap on connections, and that each way of ending happens once.
 */
#include "SignInTestSupport.h"

#include <gtest/gtest.h>

using namespace signin_test;

namespace {

// The exact body for an accepted redirect; failedPage is the body for a 400 or for a redirect that
// carries an error.
const QByteArray receivedPage
    = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tillory</title></head><body style=\"font:16px "
      "system-ui;margin:60px;max-width:600px\"><h1>Tillory</h1><p>Google sign-in received. Return to Tillory to choose "
      "your website.</p></body></html>";
const QByteArray failedPage
    = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tillory</title></head><body style=\"font:16px "
      "system-ui;margin:60px;max-width:600px\"><h1>Tillory</h1><p>Google sign-in did not complete. Return to Tillory "
      "and try again.</p></body></html>";

// Builds the expected answer byte for byte. Content-Length comes from the body size, caching is
// off, the policy allows only inline style, and Connection: close lets readToClose collect the
// whole answer.
QByteArray reply(const QByteArray& status, const QByteArray& body)
{
    return "HTTP/1.1 " + status
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nContent-Security-Policy: default-src 'none'; style-src "
          "'unsafe-inline'\r\nConnection: close\r\n\r\n"
        + body;
}

// One authorize() call running in the background.
struct Attempt {
    // The listener's timeouts default to 60 s here, so only tests that shorten them can see a
    // timeout.
    explicit Attempt(bool browserOpens = true, CancelToken token = {})
        : callback(QStringLiteral("st8"), [this, browserOpens](const QUrl& url) {
            opened = url;
            return browserOpens;
        })
    {
        // Set before drive() starts so authorize() runs with them.
        callback.timeout = std::chrono::milliseconds(timeoutMs);
        callback.peerTimeout = std::chrono::milliseconds(peerTimeoutMs);
        // The coroutine runs until its first suspension, so handed and opened are already set when
        // the constructor returns.
        run = drive(std::move(token));
    }
    ~Attempt()
    {
        // Ends an attempt that is still waiting, and spin(1) lets the coroutine resume before the
        // members it writes are destroyed.
        callback.finish(std::make_exception_ptr(Cancelled()));
        spin(1);
    }

    // Maps each outcome to a field and sets done on every path.
    QCoro::Task<void> drive(CancelToken token)
    {
        try {
            result = co_await callback.authorize(
                [this](const QString& uri) {
                    handed = uri;
                    return QUrl(QStringLiteral("https://accounts.example/auth?r=") + uri);
                },
                token);
        } catch (const AnalyticsError& e) {
            error = e.message();
        } catch (const Cancelled&) {
            cancelled = true;
        }
        done = true;
    }
    quint16 port() const { return portOf(handed); }
    bool finished()
    {
        // Spins the event loop for up to 5 s waiting for the coroutine to end.
        return waitUntil([this] { return done; }, 5'000);
    }

    int timeoutMs = 60'000;
    int peerTimeoutMs = 60'000;
    GoogleOAuthCallback callback;
    QString handed;
    QUrl opened;
    bool done = false;
    bool cancelled = false;
    std::optional<GoogleOAuthCallback::Result> result;
    QString error;
    // Holds the running task for the attempt's lifetime.
    QCoro::Task<void> run;
};

} // namespace

TEST(OAuthCallback, BadRedirectsGet400AndTheAttemptWaitsForTheRightOne)
{
    Attempt attempt;
    ASSERT_EQ(attempt.opened, QUrl(QStringLiteral("https://accounts.example/auth?r=") + attempt.handed));
    EXPECT_TRUE(attempt.handed.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(attempt.handed.endsWith(QStringLiteral("/oauth/callback")));
    EXPECT_EQ(attempt.handed, QStringLiteral("http://127.0.0.1:%1/oauth/callback").arg(attempt.port()));

    // Cases: a wrong path, a POST or a lower-case method, a wrong or missing state, a repeated
    // state or code, an empty or missing code, a repeated error, no HTTP version, and markup in
    // values.
    const QByteArray badRequests[] = {
        "GET /oauth/other?state=st8&code=c HTTP/1.1\r\n\r\n",
        "POST /oauth/callback?state=st8&code=c HTTP/1.1\r\n\r\n",
        "get /oauth/callback?state=st8&code=c HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=other&code=c HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?code=c HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8&state=st8&code=c HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8&code=c&code=d HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8&code= HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8 HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8&error=a&error=b HTTP/1.1\r\n\r\n",
        "GET /oauth/callback?state=st8&code=c\r\n\r\n",
        "GET /oauth/callback?state=<script>&code=<b>x</b> HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray& request : badRequests)
        EXPECT_EQ(send(attempt.port(), request), reply("400 Bad Request", failedPage)) << request.constData();
    // None of these ended the attempt; it still waits for a valid redirect.
    EXPECT_FALSE(attempt.done);

    // A header that arrives in pieces is read to its end; runs of spaces separate as one.
    auto socket = connectTo(attempt.port());
    // '+' in the query is kept as a plus, not turned into a space, so the code decodes to 4/0A+b.
    socket->write("GET   /oauth/callback?state=st8&code=4%2F0A+b  HTTP/1.1\r\n");
    // Lets the first chunk arrive alone, so the listener must wait for the blank line.
    spin(50);
    socket->write("Host: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(readToClose(*socket), reply("200 OK", receivedPage));
    ASSERT_TRUE(attempt.finished());
    ASSERT_TRUE(attempt.result);
    EXPECT_EQ(attempt.result->code, QStringLiteral("4/0A+b"));
    EXPECT_EQ(attempt.result->redirect, attempt.handed);
    // The listener stops once a code has been accepted.
    EXPECT_FALSE(attempt.callback.isListening());

    // Finishing again resumes nothing and changes nothing.
    attempt.callback.finish(std::make_exception_ptr(Cancelled()));
    spin(10);
    EXPECT_FALSE(attempt.cancelled);
}

TEST(OAuthCallback, ADeclinedSignInEndsTheAttemptWithItsMessage)
{
    Attempt attempt;
    // An error parameter outweighs a code: the page is failedPage, but with status 200.
    EXPECT_EQ(get(attempt.port(), "/oauth/callback?state=st8&code=c&error=access_denied"), reply("200 OK", failedPage));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.error, QStringLiteral("Google sign-in was declined. You can try again whenever you're ready."));
}

TEST(OAuthCallback, OversizedAndUnfinishedRequestsAreDroppedWithoutAnswer)
{
    Attempt attempt;
    // Changed after the attempt started; the idle connection below shows that later connections
    // use the new value.
    attempt.callback.peerTimeout = std::chrono::milliseconds(200);
    // 9000 bytes with no end of header are dropped without an answer.
    EXPECT_EQ(send(attempt.port(), "GET /oauth/callback?state=st8&code=" + QByteArray(9000, 'a')), QByteArray());
    // The peer ends its stream before the header does.
    {
        auto socket = connectTo(attempt.port());
        socket->write("GET /oauth/callback?state=st8&code=c HTTP/1.1\r\n");
        socket->disconnectFromHost();
        // A peer that disconnects before its header is complete is removed.
        waitUntil([&] { return attempt.callback.peerCount() == 0; });
    }
    // One that sends nothing is closed by its watchdog.
    auto idle = connectTo(attempt.port());
    EXPECT_EQ(readToClose(*idle), QByteArray());
    EXPECT_EQ(attempt.callback.peerCount(), 0);
    EXPECT_FALSE(attempt.done);
    // After all of these the listener still accepts a valid redirect.
    EXPECT_EQ(get(attempt.port(), "/oauth/callback?state=st8&code=c"), reply("200 OK", receivedPage));
    ASSERT_TRUE(attempt.finished());
    EXPECT_TRUE(attempt.result);
}

TEST(OAuthCallback, ANinthConnectionIsRefusedUntilOneOfTheEightCloses)
{
    Attempt attempt;
    std::vector<std::unique_ptr<QTcpSocket>> open;
    // Fills every slot the listener allows.
    for (int i = 0; i < GoogleOAuthCallback::maxPeers; ++i)
        open.push_back(connectTo(attempt.port()));
    ASSERT_TRUE(waitUntil([&] { return attempt.callback.peerCount() == GoogleOAuthCallback::maxPeers; }));
    auto ninth = connectTo(attempt.port());
    // The connection over the limit is closed with no bytes sent.
    EXPECT_EQ(readToClose(*ninth), QByteArray());
    EXPECT_EQ(ninth->state(), QAbstractSocket::UnconnectedState);

    // A bad request frees a slot, so the valid GET that follows is served.
    open.front()->write("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(readToClose(*open.front()), reply("400 Bad Request", failedPage));
    EXPECT_EQ(get(attempt.port(), "/oauth/callback?state=st8&code=c"), reply("200 OK", receivedPage));
    ASSERT_TRUE(attempt.finished());
    // Ending the attempt closes every other connection.
    for (auto& socket : open)
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
}

TEST(OAuthCallback, TimeOutCancellationAndBrowserFailureEachEndTheAttemptOnce)
{
    {
        Attempt attempt;
        // Finishing before any request arrives resumes the attempt as cancelled.
        attempt.callback.finish(std::make_exception_ptr(Cancelled()));
        ASSERT_TRUE(attempt.finished());
        EXPECT_TRUE(attempt.cancelled);
    }
    {
        CancelToken token;
        Attempt attempt(true, token);
        auto socket = connectTo(attempt.port());
        // Cancelling with a connection open stops the listener and closes that socket without an
        // answer.
        token.cancel();
        ASSERT_TRUE(attempt.finished());
        EXPECT_TRUE(attempt.cancelled);
        EXPECT_FALSE(attempt.callback.isListening());
        EXPECT_EQ(readToClose(*socket), QByteArray());
    }
    {
        // The browser reports failure, so the attempt ends without waiting.
        Attempt attempt(false);
        ASSERT_TRUE(attempt.finished());
        EXPECT_EQ(attempt.error, QStringLiteral("Your browser could not open Google sign-in."));
    }
    {
        // A bare callback gives a 100 ms timeout, and here authorize() runs without a cancel
        // token.
        GoogleOAuthCallback callback(QStringLiteral("st8"), [](const QUrl&) { return true; });
        callback.timeout = std::chrono::milliseconds(100);
        QString error;
        quint16 port = 0;
        bool done = false;
        const auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await callback.authorize([&](const QString& uri) {
                    port = portOf(uri);
                    return QUrl(uri);
                });
            } catch (const AnalyticsError& e) {
                error = e.message();
            }
            done = true;
        };
        auto run = body();
        // This connection is open but silent when the timeout fires; it is closed with nothing
        // sent.
        auto socket = connectTo(port);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(error, QStringLiteral("Google sign-in timed out. Try again."));
        EXPECT_EQ(readToClose(*socket), QByteArray());
        QTcpSocket late;
        // After the timeout the port no longer serves, so this connection ends unconnected.
        late.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        EXPECT_TRUE(waitUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
    }
}
