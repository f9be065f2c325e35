/*
 * Tests GoogleOAuthClient against a FixtureServer that answers as Google's token and userinfo
 * endpoints, with the client's openURL hook playing the browser. LocalSignIn wires these together.
 * When the client opens the sign-in URL, a zero-delay timer later sends the redirect GET to the
 * client's loopback callback with a fixed code. signIn() can therefore run to its end inside
 * awaitTask. The tests cover the PKCE helpers, decoding of the client file, the exact sign-in URL
 * and token-exchange body, refusal of short token replies and identities, one sign-in at a time
 * with cancellation, and refresh.
 */
#include "analytics/GoogleOAuthClient.h"

#include "SignInTestSupport.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace signin_test;

namespace {

// Has the installed-app form that the decode cases below accept. The sign-in test expects it back
// unchanged as client_id in the URL, in the token body and in the credential.
const QString clientID = QStringLiteral("1234-abc.apps.googleusercontent.com");
// The client must request this scope and also find it granted; a reply without it is refused.
const QString analyticsScope = QStringLiteral("https://www.googleapis.com/auth/analytics.readonly");

// The default secret contains '+', so the exchange test can see it sent as %2B. Passing nullopt
// models a client file with no client_secret, and then token requests leave that field out.
GoogleOAuthConfiguration configuration(std::optional<QString> secret = QStringLiteral("s3cr+t"))
{
    return { { clientID, std::move(secret) } };
}

// By default grants openid, analytics and email in a different order from the one the client
// requests, so the order of scope words is not what is checked. The refresh argument lets cases
// test a missing or empty refresh token.
QByteArray tokenReply(const QString& scope = QStringLiteral("openid ") + analyticsScope + QStringLiteral(" email"),
                      std::optional<QString> refresh = QStringLiteral("1//refresh"))
{
    JsonObjectWriter reply;
    // 3599 seconds gives the upper bound on the remaining lifetime checked in the sign-in test.
    reply.set(QStringLiteral("access_token"), QStringLiteral("ya29.access"))
        .set(QStringLiteral("expires_in"), JsonValue(std::int64_t(3599)))
        .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
        .set(QStringLiteral("scope"), scope)
        .setOptional(QStringLiteral("refresh_token"), refresh);
    return reply.take().toJson();
}

// A verified identity; its email and sub become the expected credential's account fields.
const QByteArray identity = R"({"sub":"1057","email":"ana@example.com","email_verified":true})";

// Google's sign-in page, token endpoint and account identity on one local server;
// the "browser" follows the sign-in page straight back to the redirect URI.
struct LocalSignIn {
    // client is declared after server and network, so both already exist when this initializer
    // passes &network and calls endpoints(), which reads server.baseUrl().
    explicit LocalSignIn(std::optional<GoogleOAuthConfiguration> config = configuration())
        : client(std::move(config), AnalyticsAPI(&network, endpoints()))
    {
        // Both routes read token and userinfo at request time, so a test may replace either reply
        // after construction, as the refusal table does.
        server.route("POST", "/token", [this](const FixtureServer::Request&) { return token; });
        server.route("GET", "/v1/userinfo", [this](const FixtureServer::Request&) { return userinfo; });
        // Plays the browser: it records the URL and answers with the fixed code "4%2F0A%2Bx",
        // which the listener decodes to 4/0A+x.
        client.openURL = [this](const QUrl& url) {
            opened = url;
            const Redirect redirect = redirectOf(url, "4%2F0A%2Bx");
            // Deferring to a zero-delay timer lets openURL return true and the client reach its
            // await before the redirect arrives. beforeRedirect lets a test act between the
            // browser step and the redirect.
            QTimer::singleShot(0, [this, redirect] {
                if (beforeRedirect)
                    beforeRedirect();
                // page keeps the listener's raw HTTP answer; the sign-in test expects a 200 status
                // line there.
                page = get(redirect.port, redirect.target);
            });
            // true reports the browser as opened; the callback tests show that false ends the
            // attempt with an error.
            return true;
        };
    }

    // Every entry is the bare base URL except the token endpoint, which gets /token appended to
    // match the route above.
    AnalyticsEndpoints endpoints() const
    {
        const QString base = server.baseUrl();
        return { base, base + QStringLiteral("/token"), base, base, base };
    }

    // Each request received on /token in arrival order, so tests count exchanges and read back()
    // for the latest one.
    QList<FixtureServer::Request> tokenRequests() const { return server.requests("/token"); }

    FixtureServer server;
    QNetworkAccessManager network;
    GoogleOAuthClient client;
    FixtureServer::Response token = FixtureServer::Response::json(tokenReply());
    FixtureServer::Response userinfo = FixtureServer::Response::json(identity);
    // Empty by default; the timer callback checks it before calling it.
    std::function<void()> beforeRedirect;
    // Stays an invalid QUrl when openURL is never called, which the unconfigured case checks.
    QUrl opened;
    QByteArray page;
};

// Runs the task to its end and reduces the outcome to a string: the AnalyticsError message,
// "cancelled" for Cancelled, or empty on success. An empty expected error in a table therefore
// means acceptance. Any other exception propagates and fails the test.
QString failure(QCoro::Task<GoogleOAuthSession> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AnalyticsError& e) {
        return e.message();
    } catch (const Cancelled&) {
        return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace

TEST(GoogleSignIn, CodeVerifierAndChallengeFollowPKCE)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleOAuthClient::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Besides being 43 characters long, the value must draw only from the URL-safe alphabet with
    // no padding. The state and code_challenge in the sign-in URL are later checked for the same
    // length.
    const QString a = GoogleOAuthClient::random();
    EXPECT_EQ(a.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(a).hasMatch()) << a.toStdString();
    // Two draws that differ are only a smoke check of randomness.
    EXPECT_NE(a, GoogleOAuthClient::random());
}

TEST(GoogleSignIn, ClientFileIsReadOnlyWhenItNamesAnInstalledAppClient)
{
    // Unknown keys and a sibling "web" entry are ignored, and a null or missing secret decodes as
    // nullopt. A client ID with another suffix, with spaces around it, missing or not a string, a
    // non-string secret, a file with only "web", or text that is not JSON is refused.
    const struct {
        QByteArray file;
        bool usable;
        std::optional<QString> secret;
    } cases[] = {
        { R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","client_secret":"x","extra":1},"web":{}})",
          true, QStringLiteral("x") },
        { R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","client_secret":null}})", true, std::nullopt },
        { R"({"installed":{"client_id":"1-a.apps.googleusercontent.com"}})", true, std::nullopt },
        { R"({"installed":{"client_id":"1-a.example.com"}})", false, std::nullopt },
        { R"({"installed":{"client_id":" 1-a.apps.googleusercontent.com "}})", false, std::nullopt },
        { R"({"installed":{"client_secret":"x"}})", false, std::nullopt },
        { R"({"installed":{"client_id":7}})", false, std::nullopt },
        { R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","client_secret":3}})", false, std::nullopt },
        { R"({"web":{"client_id":"1-a.apps.googleusercontent.com"}})", false, std::nullopt },
        { "not json", false, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto decoded = GoogleOAuthConfiguration::decode(c.file);
        // ASSERT stops at the first mismatch, before decoded is dereferenced for a case that
        // should have failed.
        ASSERT_EQ(decoded.has_value(), c.usable) << c.file.constData();
        if (decoded) {
            EXPECT_EQ(decoded->installed.client_secret, c.secret) << c.file.constData();
        }
    }

    // The user's copy lives next to the preferences.
    QTemporaryDir home;
    // current() reads the user file under XDG_CONFIG_HOME. Pointing it at the empty temporary
    // folder first shows that no file means no configuration.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    EXPECT_FALSE(GoogleOAuthConfiguration::current());
    // QFile::open does not create missing folders, so the subfolder is made first.
    QDir(home.path()).mkpath(QStringLiteral("Tillory"));
    QFile file(GoogleOAuthConfiguration::userFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"installed":{"client_id":"1-a.apps.googleusercontent.com"}})");
    file.close();
    EXPECT_EQ(GoogleOAuthConfiguration::userFile(), home.path() + QStringLiteral("/Tillory/GoogleOAuthClient.json"));
    ASSERT_TRUE(GoogleOAuthConfiguration::current());
    EXPECT_EQ(GoogleOAuthConfiguration::current()->installed.client_id,
              QStringLiteral("1-a.apps.googleusercontent.com"));
    // Keeps the override from outliving this test in the same process.
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(GoogleSignIn, SignInOpensTheSignInPageExchangesTheCodeAndChecksTheAccount)
{
    LocalSignIn google;
    // awaitTask spins the event loop. Meanwhile the openURL timer delivers the redirect and the
    // fixtures answer the exchange and the userinfo request.
    const GoogleOAuthSession session = awaitTask(google.client.signIn());

    // The sign-in page: nine items in order, spaces as %20, never the secret.
    const QList<std::pair<QString, QString>> items = QUrlQuery(google.opened).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 9);
    const QStringList names { "client_id",      "redirect_uri",          "response_type", "scope", "state",
                              "code_challenge", "code_challenge_method", "access_type",   "prompt" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(items[i].first, names[i]);
    EXPECT_EQ(google.opened.path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(items[0].second, clientID);
    const QString redirect = items[1].second;
    // The redirect URI is the loopback address with the listener's own port, read back from the
    // URI itself.
    EXPECT_EQ(redirect, QStringLiteral("http://127.0.0.1:%1/oauth/callback").arg(portOf(redirect)));
    // The client requests openid, email and then analytics, unlike the reply's order.
    EXPECT_EQ(items[3].second, QStringLiteral("openid email ") + analyticsScope);
    EXPECT_EQ(items[4].second.size(), 43);
    EXPECT_EQ(items[5].second.size(), 43);
    EXPECT_EQ(items[8].second, QStringLiteral("consent select_account"));
    const QByteArray encodedURL = google.opened.toEncoded();
    EXPECT_TRUE(encodedURL.contains("&prompt=consent%20select_account")) << encodedURL.constData();
    // Matching "s3cr" catches the secret whether it is sent raw or percent-encoded.
    EXPECT_FALSE(encodedURL.contains("s3cr")) << encodedURL.constData();
    EXPECT_TRUE(google.page.startsWith("HTTP/1.1 200 OK\r\n"));

    // The code exchange, field by field in name order, "+" sent as %2B.
    ASSERT_EQ(google.tokenRequests().size(), 1);
    const FixtureServer::Request exchange = google.tokenRequests().front();
    EXPECT_EQ(exchange.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The form body carries six fields sorted by name.
    const QList<QByteArray> fields = exchange.body.split('&');
    ASSERT_EQ(fields.size(), 6) << exchange.body.constData();
    EXPECT_EQ(fields[0], "client_id=" + clientID.toUtf8());
    EXPECT_EQ(fields[1], "client_secret=s3cr%2Bt");
    // The listener decoded the code to 4/0A+x; the form encoder escapes the '+' but leaves '/' as
    // it is.
    EXPECT_EQ(fields[2], "code=4/0A%2Bx");
    ASSERT_TRUE(fields[3].startsWith("code_verifier="));
    // mid(14) skips "code_verifier=", which is 14 characters. Hashing the verifier must give the
    // challenge sent in the URL, which ties the two legs of PKCE together.
    EXPECT_EQ(GoogleOAuthClient::challenge(QString::fromLatin1(fields[3].mid(14))), items[5].second);
    EXPECT_EQ(fields[4], "grant_type=authorization_code");
    // redirect_uri must repeat the sign-in URL's value exactly.
    EXPECT_EQ(fields[5], "redirect_uri=" + redirect.toUtf8());

    const auto userinfo = google.server.requests("/v1/userinfo");
    ASSERT_EQ(userinfo.size(), 1);
    // The identity is fetched with the access token just granted.
    EXPECT_EQ(userinfo.front().header("Authorization"), QByteArray("Bearer ya29.access"));

    // The expected credential joins the reply's refresh token with the email and sub from
    // userinfo.
    const GoogleOAuthCredential expected { QStringLiteral("oauth"), clientID, QStringLiteral("1//refresh"),
                                           QStringLiteral("ana@example.com"), QStringLiteral("1057") };
    EXPECT_EQ(session.credential, expected);
    EXPECT_EQ(session.accessToken, QStringLiteral("ya29.access"));
    // expires_in 3599 counts from the moment the reply was handled. The window of 99 seconds above
    // 3500 allows for the time the test itself takes.
    const qint64 left = QDateTime::currentDateTimeUtc().secsTo(session.expiresAt);
    EXPECT_GT(left, 3500);
    EXPECT_LE(left, 3599);
    // The credential must survive a round trip through its JSON form.
    EXPECT_EQ(GoogleOAuthCredential::fromJson(JsonValue::parse(session.credential.toJson().toJson())), expected);
    // The callback listener is released once sign-in has finished.
    EXPECT_EQ(google.client.callback(), nullptr);
}

TEST(GoogleSignIn, GrantsTokenRepliesAndIdentitiesThatFallShortAreRefused)
{
    const QString invalid = QStringLiteral("Google returned an invalid sign-in response. Sign in again.");
    const QString scopes = QStringLiteral("Allow read access to Google Analytics to connect. Sign in again if no "
                                          "offline access was granted.");
    const QString unverified = QStringLiteral("Google account identity could not be verified.");
    const QString both = QStringLiteral("openid email ") + analyticsScope;
    // The long userinfo.email scope may stand in for "email". A missing openid, email or analytics
    // scope, or a missing or empty refresh token, gives the scope message. A zero, negative or
    // string expires_in, a non-Bearer type, an empty access token or an empty reply is invalid. An
    // empty email is accepted, but email_verified must be the boolean true and sub must be
    // present.
    const struct {
        QByteArray token;
        QByteArray userinfo;
        QString error; // empty: accepted
    } cases[] = {
        { tokenReply(QStringLiteral("openid ") + analyticsScope
                     + QStringLiteral(" https://www.googleapis.com/auth/userinfo.email")),
          identity,
          {} },
        { tokenReply(QStringLiteral("email ") + analyticsScope), identity, scopes },
        { tokenReply(QStringLiteral("openid email")), identity, scopes },
        { tokenReply(both, std::nullopt), identity, scopes },
        { tokenReply(both, QString()), identity, scopes },
        { R"({"access_token":"a","expires_in":0,"token_type":"Bearer","refresh_token":"r"})", identity, invalid },
        { R"({"access_token":"a","expires_in":-5,"token_type":"Bearer","refresh_token":"r"})", identity, invalid },
        { R"({"access_token":"a","expires_in":"3600","token_type":"Bearer","refresh_token":"r"})", identity, invalid },
        { R"({"access_token":"a","expires_in":3600,"token_type":"mac","refresh_token":"r"})", identity, invalid },
        { R"({"access_token":"","expires_in":3600,"token_type":"bearer","refresh_token":"r"})", identity, invalid },
        { "{}", identity, invalid },
        { tokenReply(), R"({"sub":"1","email":"","email_verified":true})", {} },
        { tokenReply(), R"({"sub":"1","email":"a@b.c","email_verified":false})", unverified },
        { tokenReply(), R"({"sub":"1","email":"a@b.c","email_verified":"true"})", unverified },
        { tokenReply(), R"({"sub":"1","email":"a@b.c"})", unverified },
        { tokenReply(), R"({"email":"a@b.c","email_verified":true})", unverified },
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so no request history or sign-in state carries over.
        LocalSignIn google;
        google.token = FixtureServer::Response::json(c.token);
        google.userinfo = FixtureServer::Response::json(c.userinfo);
        EXPECT_EQ(failure(google.client.signIn()), c.error) << c.token.constData() << " / " << c.userinfo.constData();
        // The listener is released on refusal as well as on success.
        EXPECT_EQ(google.client.callback(), nullptr);
    }
}

TEST(GoogleSignIn, OneSignInAtATimeAndAnAbandonedOneSendsNoCode)
{
    {
        // Without a configuration, signIn fails before any browser opens. refresh instead reports
        // a changed configuration, because a stored credential cannot be honoured.
        LocalSignIn google(std::nullopt);
        EXPECT_EQ(failure(google.client.signIn()), QStringLiteral("Google sign-in is not configured in this build."));
        EXPECT_FALSE(google.opened.isValid());
        EXPECT_EQ(failure(google.client.refresh({ QStringLiteral("oauth"), clientID, QStringLiteral("r"), {}, {} })),
                  QStringLiteral("Google sign-in configuration changed. Reconnect this account."));
    }
    LocalSignIn google;
    QString second;
    // Runs inside the first sign-in's browser step. A second signIn must fail at once, and then
    // cancelSignIn ends the first before its code is exchanged.
    google.beforeRedirect = [&] {
        second = failure(google.client.signIn());
        google.client.cancelSignIn();
    };
    EXPECT_EQ(failure(google.client.signIn()), QStringLiteral("cancelled"));
    EXPECT_EQ(second, QStringLiteral("Google sign-in is already in progress."));
    // No exchange happens even though the redirect GET is still sent after the cancel.
    EXPECT_TRUE(google.tokenRequests().isEmpty());
    EXPECT_EQ(google.client.callback(), nullptr);

    // The next one may start at once; cancelling its caller after the browser step ends it too.
    CancelToken token;
    // A new sign-in may start straight after the cancelled one. Cancelling the caller's token
    // after the browser step also ends it before any code is sent.
    google.beforeRedirect = [&] { token.cancel(); };
    EXPECT_EQ(failure(google.client.signIn(token)), QStringLiteral("cancelled"));
    EXPECT_TRUE(google.tokenRequests().isEmpty());
}

TEST(GoogleSignIn, RefreshKeepsOrRotatesTheRefreshTokenAndWatchesTheScope)
{
    // There is no secret, so the refresh body has no client_secret field.
    LocalSignIn google(configuration(std::nullopt));
    const GoogleOAuthCredential credential { QStringLiteral("oauth"), clientID, QStringLiteral("1//old"),
                                             QStringLiteral("ana@example.com"), QStringLiteral("1057") };

    // A fractional expires_in, a lower-case "bearer", no scope and no refresh token are all
    // accepted on refresh, and the credential comes back unchanged.
    google.token = FixtureServer::Response::json(R"({"access_token":"a1","expires_in":3599.5,"token_type":"bearer"})");
    GoogleOAuthSession session = awaitTask(google.client.refresh(credential));
    EXPECT_EQ(session.credential, credential);
    EXPECT_EQ(session.accessToken, QStringLiteral("a1"));
    // Fields are again sent in name order.
    EXPECT_EQ(google.tokenRequests().back().body,
              "client_id=" + clientID.toUtf8() + "&grant_type=refresh_token&refresh_token=1//old");

    // A refresh token in the reply replaces the stored one; the other fields stay, which the reset
    // below lets the comparison show.
    google.token = FixtureServer::Response::json(tokenReply(analyticsScope, QStringLiteral("1//new")));
    session = awaitTask(google.client.refresh(credential));
    EXPECT_EQ(session.credential.refreshToken, QStringLiteral("1//new"));
    session.credential.refreshToken = credential.refreshToken;
    EXPECT_EQ(session.credential, credential);

    // A granted scope that lacks analytics reads as access removed, not as a bad reply.
    google.token = FixtureServer::Response::json(tokenReply(QStringLiteral("openid email"), QString()));
    EXPECT_EQ(failure(google.client.refresh(credential)),
              QStringLiteral("Google Analytics read access was removed. Reconnect this account."));

    // A credential from another client ID is refused before any request is sent, so the count
    // below must not move.
    GoogleOAuthCredential other = credential;
    other.clientID = QStringLiteral("9-z.apps.googleusercontent.com");
    const qsizetype sent = google.tokenRequests().size();
    EXPECT_EQ(failure(google.client.refresh(other)),
              QStringLiteral("Google sign-in configuration changed. Reconnect this account."));
    EXPECT_EQ(google.tokenRequests().size(), sent);

    // An HTTP 400 error is reported through AnalyticsAPI's status mapping.
    google.token = FixtureServer::Response::withStatus(400, R"({"error":"invalid_grant"})");
    EXPECT_EQ(failure(google.client.refresh(credential)), AnalyticsAPI::statusError(400, true).message());
}
