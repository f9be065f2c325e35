// The analytics client's Google sign-in side: connecting with a sign-in session,
// access tokens kept fresh with one refresh per connection, and the daily print
// of connections made that way.

#include "AnalyticsClientFixture.h"
#include "SignInTestSupport.h"

#include "net/KeychainCredentials.h"

#include <QTimer>

using namespace analytics_test;

namespace {

const QString clientID = QStringLiteral("1234-abc.apps.googleusercontent.com");
const QByteArray streamsPath = "/v1beta/properties/123/dataStreams";

GoogleOAuthConfiguration oauthClient()
{
    return { { clientID, QStringLiteral("s3cr+t") } };
}

GoogleOAuthCredential credential(const QString& refreshToken = QStringLiteral("1//old"),
                                 const QString& email = QStringLiteral("ana@example.com"))
{
    return { QStringLiteral("oauth"), clientID, refreshToken, email, QStringLiteral("1057") };
}

GoogleOAuthSession session(qint64 validForSeconds = 3600, const GoogleOAuthCredential& owner = credential())
{
    return { owner, QStringLiteral("ya29.session"), QDateTime::currentDateTimeUtc().addSecs(validForSeconds) };
}

// A token endpoint reply to a refresh, rotating the refresh token when one is given.
FixtureServer::Response refreshReply(std::optional<QString> refreshToken = std::nullopt, int delayMs = 0)
{
    JsonObjectWriter reply;
    reply.set(QStringLiteral("access_token"), QStringLiteral("ya29.refreshed"))
        .set(QStringLiteral("expires_in"), JsonValue(std::int64_t(3599)))
        .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
        .setOptional(QStringLiteral("refresh_token"), refreshToken);
    FixtureServer::Response response = FixtureServer::Response::json(reply.take().toJson());
    response.delayMs = delayMs;
    return response;
}

FixtureServer::Response streamsReply(const QStringList& hosts)
{
    std::vector<JsonValue> streams;
    for (int i = 0; i < hosts.size(); ++i) {
        streams.push_back(
            JsonObjectWriter()
                .set(QStringLiteral("name"), QStringLiteral("properties/123/dataStreams/%1").arg(500 + i))
                .set(QStringLiteral("type"), QStringLiteral("WEB_DATA_STREAM"))
                .set(QStringLiteral("webStreamData"),
                     JsonObjectWriter().set(QStringLiteral("defaultUri"), QStringLiteral("https://") + hosts[i]).take())
                .take());
    }
    return FixtureServer::Response::json(
        JsonObjectWriter().set(QStringLiteral("dataStreams"), array(std::move(streams))).take().toJson());
}

// The message of a failed task, "cancelled" for a cancellation, "" on success.
template <typename T>
QString outcome(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& error) {
        return analyticsErrorMessage(error);
    }
    return {};
}

GoogleOAuthCredential storedCredential(const QString& text)
{
    return GoogleOAuthCredential::fromJson(JsonValue::parse(text.toUtf8()));
}

class AnalyticsOAuthTest : public AnalyticsClientFixture {
protected:
    AnalyticsOAuthTest() { oauthConfiguration = oauthClient(); }

    QString connect(const QString& property, const QString& domain, bool includeWWW = false,
                    const GoogleOAuthSession& signedIn = session(), std::optional<QString> streamID = std::nullopt,
                    std::optional<QString> replacing = std::nullopt)
    {
        return outcome(analytics().connectOAuth(property, domain, includeWWW, signedIn, streamID, replacing));
    }

    QList<FixtureServer::Request> tokenRequests() const { return google.server.requests("/token"); }
};

} // namespace

TEST_F(AnalyticsOAuthTest, ASignInSessionConnectsAWebsiteAndOnlyTheKeyringHoldsItsCredential)
{
    ASSERT_EQ(connect(" 123 ", "https://Tiny.Studio/", true, session(), QStringLiteral("987")), u"");
    ASSERT_EQ(analytics().connections().size(), 1u);
    const AnalyticsConnection made = analytics().connections()[0];
    EXPECT_EQ(made.id.size(), 36);
    EXPECT_EQ(std::tuple(made.propertyID, made.domain, made.includeWWW, made.email, made.authMethod, made.streamID),
              std::tuple(QString("123"), QString("tiny.studio"), true, QString("ana@example.com"),
                         std::optional<QString>("oauth"), std::optional<QString>("987")));
    EXPECT_EQ(storedCredential(keys->items.value(made.id)), credential());
    EXPECT_EQ(JsonValue::parse(stored()).toJson(),
              JsonValue::parse("[{\"id\":\"" + made.id.toUtf8()
                               + "\",\"propertyID\":\"123\",\"domain\":\"tiny.studio\","
                                 "\"includeWWW\":true,\"email\":\"ana@example.com\",\"authMethod\":\"oauth\","
                                 "\"streamID\":\"987\"}]")
                  .toJson());
    EXPECT_FALSE(stored().contains("1//old"));
    // The session was fresh: access proved with its own token, filtered by the chosen stream.
    EXPECT_TRUE(tokenRequests().isEmpty());
    ASSERT_EQ(google.reports().size(), 4);
    EXPECT_EQ(google.reports()[0].header("Authorization"), std::optional<QByteArray>("Bearer ya29.session"));
    EXPECT_TRUE(google.reports()[0].body.contains("\"streamId\"")) << google.reports()[0].body.toStdString();

    // Its print uses the session cached by the connect: no refresh, no stream lookup.
    google.server.clearRequests();
    awaitTask(analytics().printDaily(made.id, AnalyticsDay::yesterday));
    EXPECT_TRUE(analytics().errors().isEmpty());
    EXPECT_TRUE(analytics().busy().isEmpty());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].service, u"tiny.studio");
    EXPECT_TRUE(tokenRequests().isEmpty());
    EXPECT_TRUE(google.server.requests(streamsPath).isEmpty());
}

TEST_F(AnalyticsOAuthTest, ConnectRulesAndReconnectingInPlace)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    ASSERT_EQ(connect("124", "tiny.studio"), u"");
    const QString first = analytics().connections()[0].id;

    EXPECT_EQ(connect("123", "TINY.studio"), GoogleAnalytics::duplicateMessage());
    EXPECT_EQ(connect("123", "www.tiny.studio", true),
              u"Use the root domain when including www, for example example.com.");
    EXPECT_EQ(connect("G-1", "a.com").left(20), u"Enter the numeric GA");
    // Another connection's property and domain stay taken for a reconnect too.
    EXPECT_EQ(connect("124", "tiny.studio", false, session(), std::nullopt, first),
              GoogleAnalytics::duplicateMessage());
    // A reconnect of a connection that is gone adds nothing.
    EXPECT_EQ(connect("125", "tiny.studio", false, session(), std::nullopt, QStringLiteral("GONE")), u"cancelled");

    // A failing test report stores nothing.
    const QByteArray before = stored();
    const auto keysBefore = keys->items;
    google.replies.insert(LocalGoogle::kind("yesterday"), FixtureServer::Response::withStatus(403, "{}"));
    EXPECT_EQ(connect("9", "other.com").left(14), u"Access denied.");
    EXPECT_EQ(connect("123", "tiny.studio", false, session(), std::nullopt, first).left(14), u"Access denied.");
    google.reply(LocalGoogle::kind("yesterday"), totalsReply({ "1", "1", "1", "1" }));
    keys->refuseSave = true;
    EXPECT_EQ(connect("9", "other.com"), u"The API key could not be saved to the system keyring.");
    keys->refuseSave = false;
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(keys->items, keysBefore);

    // A failed print's error is cleared by a successful reconnect, which keeps the id and the place
    // and takes the new account, website settings and stream.
    google.refused.insert("Bearer ya29.session");
    google.tokenResponse = FixtureServer::Response::withStatus(400, "{}");
    awaitTask(analytics().printDaily(first, AnalyticsDay::yesterday));
    ASSERT_TRUE(analytics().errors().contains(first));
    google.refused.clear();
    const GoogleOAuthSession other = session(3600,
                                             credential(QStringLiteral("1//other"), QStringLiteral("bo@example.com")));
    ASSERT_EQ(connect("123", "tiny.studio", true, other, QStringLiteral("42"), first), u"");
    ASSERT_EQ(analytics().connections().size(), 2u);
    const AnalyticsConnection& again = analytics().connections()[0];
    EXPECT_EQ(std::tuple(again.id, again.email, again.includeWWW, again.streamID),
              std::tuple(first, QString("bo@example.com"), true, std::optional<QString>("42")));
    EXPECT_EQ(storedCredential(keys->items.value(first)).refreshToken, u"1//other");
    EXPECT_FALSE(analytics().errors().contains(first));
}

TEST_F(AnalyticsOAuthTest, ASessionCloseToExpiryIsRefreshedFirst)
{
    google.server.route("GET", "/v1beta/accountSummaries", FixtureServer::Response::json("{}"));
    // Used while valid for more than 60 s.
    const struct {
        qint64 validFor;
        bool refreshed;
    } cases[] = { { 61, false }, { 60, true }, { 30, true }, { -5, true } };
    for (const auto& c : cases) {
        google.server.clearRequests();
        google.tokenResponse = refreshReply();
        EXPECT_TRUE(awaitTask(analytics().properties(session(c.validFor))).empty());
        EXPECT_EQ(tokenRequests().size(), c.refreshed ? 1 : 0) << c.validFor;
        const auto listing = google.server.requests("/v1beta/accountSummaries");
        ASSERT_EQ(listing.size(), 1);
        EXPECT_EQ(listing[0].header("Authorization"),
                  std::optional<QByteArray>(c.refreshed ? "Bearer ya29.refreshed" : "Bearer ya29.session"))
            << c.validFor;
    }

    // A connect with an expiring session refreshes it; a rotated refresh token is what gets stored.
    google.server.clearRequests();
    google.tokenResponse = refreshReply(QStringLiteral("1//new"));
    ASSERT_EQ(connect("123", "tiny.studio", false, session(30)), u"");
    ASSERT_EQ(tokenRequests().size(), 1);
    EXPECT_EQ(tokenRequests()[0].body,
              "client_id=" + clientID.toUtf8()
                  + "&client_secret=s3cr%2Bt&grant_type=refresh_token&refresh_token=1//old");
    EXPECT_EQ(google.reports()[0].header("Authorization"), std::optional<QByteArray>("Bearer ya29.refreshed"));
    EXPECT_EQ(storedCredential(keys->items.value(analytics().connections()[0].id)),
              credential(QStringLiteral("1//new")));

    // A credential issued to another OAuth client is not refreshed.
    google.server.clearRequests();
    GoogleOAuthSession foreign = session(0);
    foreign.credential.clientID = QStringLiteral("other.apps.googleusercontent.com");
    EXPECT_EQ(outcome(analytics().streams(QStringLiteral("123"), foreign)),
              u"Google sign-in configuration changed. Reconnect this account.");
    EXPECT_TRUE(google.server.requests().isEmpty());
}

TEST_F(AnalyticsOAuthTest, CallersOfOneConnectionShareOneRefreshAndARotatedTokenIsSaved)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    ASSERT_EQ(connect("124", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    const QString otherID = analytics().connections()[1].id;
    // After a restart nothing is cached. The keyring's text is kept byte for byte
    // unless the refresh token changes.
    client.reset();
    const QString text = QStringLiteral("{ \"type\": \"oauth\", \"clientID\": \"%1\", \"refreshToken\": \"1//old\", "
                                        "\"email\": \"ana@example.com\", \"subject\": \"1057\" }")
                             .arg(clientID);
    keys->items.insert(id, text);
    analytics();

    google.server.clearRequests();
    google.tokenResponse = refreshReply(std::nullopt, 100);
    auto a = analytics().oauthAccess(id, credential());
    auto b = analytics().oauthAccess(id, credential());
    auto other = analytics().oauthAccess(otherID, credential());
    EXPECT_EQ(awaitTask(std::move(a)), u"ya29.refreshed");
    EXPECT_EQ(awaitTask(std::move(b)), u"ya29.refreshed");
    EXPECT_EQ(awaitTask(std::move(other)), u"ya29.refreshed");
    // One refresh per connection.
    EXPECT_EQ(tokenRequests().size(), 2);
    EXPECT_EQ(keys->items.value(id), text);
    // Then the token is served from memory.
    EXPECT_EQ(awaitTask(analytics().oauthAccess(id, credential())), u"ya29.refreshed");
    EXPECT_EQ(tokenRequests().size(), 2);

    // Google rotates the refresh token: the keyring gets the new credential, once.
    client.reset();
    google.server.clearRequests();
    google.tokenResponse = refreshReply(QStringLiteral("1//rotated"), 100);
    auto c = analytics().oauthAccess(id, credential());
    auto d = analytics().oauthAccess(id, credential());
    EXPECT_EQ(awaitTask(std::move(c)), u"ya29.refreshed");
    EXPECT_EQ(awaitTask(std::move(d)), u"ya29.refreshed");
    EXPECT_EQ(tokenRequests().size(), 1);
    EXPECT_EQ(storedCredential(keys->items.value(id)), credential(QStringLiteral("1//rotated")));
    // The next print reads the rotated credential from memory, not the keyring.
    const int reads = keys->reads;
    awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
    EXPECT_EQ(keys->reads, reads);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(tokenRequests().size(), 1);

    // A refused refresh fails every caller and is not kept: the next caller tries again.
    client.reset();
    google.server.clearRequests();
    google.tokenResponse = FixtureServer::Response::withStatus(400, "{}");
    google.tokenResponse.delayMs = 50;
    auto e = analytics().oauthAccess(id, credential());
    auto f = analytics().oauthAccess(id, credential());
    const QString refused = outcome(std::move(e));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(outcome(std::move(f)), refused);
    google.tokenResponse = refreshReply();
    EXPECT_EQ(awaitTask(analytics().oauthAccess(id, credential())), u"ya29.refreshed");
    EXPECT_EQ(tokenRequests().size(), 2);
}

TEST_F(AnalyticsOAuthTest, ADisconnectDuringARefreshEndsItsCallersAndWritesNothingBack)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    client.reset();
    google.tokenResponse = refreshReply(QStringLiteral("1//rotated"), 150);
    auto a = analytics().oauthAccess(id, credential());
    auto b = analytics().oauthAccess(id, credential());
    awaitTask(analytics().disconnect(id));
    EXPECT_EQ(outcome(std::move(b)), u"cancelled");
    EXPECT_EQ(outcome(std::move(a)), u"cancelled");
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_TRUE(analytics().connections().empty());
}

TEST_F(AnalyticsOAuthTest, NothingWritesTheKeyringItemOnceItsDisconnectHasBegun)
{
    // Google rotates the refresh token; the keyring confirms removals late.
    google.tokenResponse = refreshReply(QStringLiteral("1//rotated"));
    const auto connected = [this] {
        keys->holdRemovals = false;
        EXPECT_EQ(connect("123", "tiny.studio"), u"");
        const QString id = analytics().connections().back().id;
        client.reset(); // nothing cached: the next access refreshes
        keys->holdRemovals = true;
        return id;
    };
    const auto disconnected = [this](QCoro::Task<void> disconnect, const QString& id) {
        keys->holdRemovals = false;
        awaitTask(std::move(disconnect));
        EXPECT_TRUE(analytics().connections().empty());
        EXPECT_FALSE(keys->items.contains(id));
    };

    // A refresh under way when the disconnect begins ends before the removal is confirmed.
    const QString refreshed = connected();
    auto access = analytics().oauthAccess(refreshed, credential());
    auto disconnect = analytics().disconnect(refreshed);
    EXPECT_EQ(outcome(std::move(access)), u"cancelled");
    disconnected(std::move(disconnect), refreshed);

    // The rotated credential is being saved when the disconnect begins (a store
    // may finish its requests in any order): the removal still comes last.
    const QString saving = connected();
    keys->saveDelayMs = 100;
    keys->savesStarted = 0;
    auto rotating = analytics().oauthAccess(saving, credential());
    ASSERT_TRUE(waitUntil([&] { return keys->savesStarted == 1; }));
    auto disconnectSaving = analytics().disconnect(saving);
    outcome(std::move(rotating));
    disconnected(std::move(disconnectSaving), saving);
    keys->saveDelayMs = 0;

    // A reconnect of the connection while it is being disconnected stores nothing.
    const QString reconnected = connected();
    auto disconnectReconnected = analytics().disconnect(reconnected);
    EXPECT_EQ(connect("123", "tiny.studio", false, session(), std::nullopt, reconnected), u"cancelled");
    disconnected(std::move(disconnectReconnected), reconnected);

    // A disconnect the keyring refuses leaves the connection as it was: a later
    // rotation is saved again.
    const QString kept = connected();
    keys->refuseRemove = true;
    EXPECT_EQ(outcome(analytics().disconnect(kept)), u"The connection could not be removed from the system keyring.");
    keys->refuseRemove = false;
    EXPECT_EQ(awaitTask(analytics().oauthAccess(kept, credential())), u"ya29.refreshed");
    EXPECT_EQ(storedCredential(keys->items.value(kept)), credential(QStringLiteral("1//rotated")));
}

TEST_F(AnalyticsOAuthTest, ARefreshThatEndsAfterAReconnectLeavesTheNewCredential)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    client.reset();
    // The refresh of the old credential is slow; the reconnect's session needs none.
    google.tokenResponse = refreshReply(QStringLiteral("1//rotated"), 1500);
    auto access = analytics().oauthAccess(id, credential());
    const GoogleOAuthSession other = session(3600,
                                             credential(QStringLiteral("1//other"), QStringLiteral("bo@example.com")));
    ASSERT_EQ(connect("123", "tiny.studio", false, other, std::nullopt, id), u"");
    // Its caller still gets a token for the old credential, but nothing of it is kept.
    EXPECT_EQ(awaitTask(std::move(access)), u"ya29.refreshed");
    EXPECT_EQ(storedCredential(keys->items.value(id)), other.credential);
    EXPECT_EQ(awaitTask(analytics().oauthAccess(id, other.credential)), u"ya29.session");
    EXPECT_EQ(google.server.requests("/token").size(), 1);
}

TEST_F(AnalyticsOAuthTest, ConnectsThatOverlapAListChangeStoreNothingStale)
{
    // A reconnect whose connection is disconnected while Google answers its
    // test report ends as cancelled and brings nothing back.
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    google.replies[LocalGoogle::kind("yesterday")].delayMs = 150;
    auto reconnect = analytics().connectOAuth("123", "tiny.studio", false, session(), std::nullopt, id);
    awaitTask(analytics().disconnect(id));
    EXPECT_EQ(outcome(std::move(reconnect)), u"cancelled");
    EXPECT_TRUE(analytics().connections().empty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_EQ(stored(), "[]");

    // Also when the disconnect comes while the keyring saves the reconnect's credential.
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString again = analytics().connections()[0].id;
    google.replies[LocalGoogle::kind("yesterday")].delayMs = 0;
    keys->saveDelayMs = 150;
    keys->savesStarted = 0;
    auto saving = analytics().connectOAuth("123", "tiny.studio", false, session(), std::nullopt, again);
    waitUntil([&] { return keys->savesStarted == 1; });
    awaitTask(analytics().disconnect(again));
    EXPECT_EQ(outcome(std::move(saving)), u"cancelled");
    EXPECT_TRUE(analytics().connections().empty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_EQ(stored(), "[]");
    keys->saveDelayMs = 0;

    // Two connects of one property and domain that wait together store it once.
    auto first = analytics().connectOAuth("123", "tiny.studio", false, session(), std::nullopt, std::nullopt);
    auto second = analytics().connectOAuth("123", "tiny.studio", false, session(), std::nullopt, std::nullopt);
    const QStringList outcomes = { outcome(std::move(first)), outcome(std::move(second)) };
    EXPECT_EQ(outcomes.join('|').split('|', Qt::SkipEmptyParts), QStringList(GoogleAnalytics::duplicateMessage()));
    EXPECT_EQ(analytics().connections().size(), 1u);
    EXPECT_EQ(keys->items.size(), 1);
}

TEST_F(AnalyticsOAuthTest, APrintRetriesOnceWithANewTokenAndFindsItsWebStream)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    google.server.route("GET", streamsPath, streamsReply({ "tiny.studio", "other.com" }));

    // The cached token is no longer taken: one refresh, one more attempt, printed.
    google.server.clearRequests();
    google.refused.insert("Bearer ya29.session");
    google.tokenResponse = refreshReply();
    awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
    EXPECT_TRUE(analytics().errors().isEmpty());
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(tokenRequests().size(), 1);
    // The one web stream on its host was found and kept; it is not looked up again.
    EXPECT_EQ(analytics().connections()[0].streamID, std::optional<QString>("500"));
    EXPECT_TRUE(stored().contains("\"streamID\":\"500\""));
    EXPECT_EQ(google.server.requests(streamsPath).size(), 1);

    // Refused twice: recorded after the second attempt.
    google.server.clearRequests();
    google.refused.insert("Bearer ya29.refreshed");
    client.reset();
    awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
    EXPECT_EQ(analytics().errors().value(id).isEmpty(), false);
    EXPECT_EQ(google.reports().size(), 2);
    EXPECT_EQ(tokenRequests().size(), 2);
    EXPECT_TRUE(google.server.requests(streamsPath).isEmpty());

    // Any other refusal is recorded at once.
    google.refused.clear();
    google.server.clearRequests();
    google.replies.insert(LocalGoogle::kind("yesterday"), FixtureServer::Response::withStatus(403, "{}"));
    awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
    EXPECT_EQ(analytics().errors().value(id).left(14), u"Access denied.");
    EXPECT_EQ(google.reports().size(), 1);
    EXPECT_TRUE(tokenRequests().isEmpty());

    // A stored credential that is not one gives the reader's sentence.
    keys->items.insert(id, QStringLiteral("{\"type\":\"oauth\"}"));
    client.reset();
    awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
    EXPECT_FALSE(analytics().errors().value(id).isEmpty());
    EXPECT_TRUE(analytics().busy().isEmpty());
}

TEST_F(AnalyticsOAuthTest, AWebStreamIsTakenOnlyWhenExactlyOneIsOnTheConnectionsHost)
{
    const struct {
        QStringList hosts;
        bool includeWWW;
        std::optional<QString> streamID;
    } cases[] = {
        { { "tiny.studio" }, false, "500" },
        { { "other.com", "TINY.studio" }, false, "501" },
        { { "tiny.studio", "tiny.studio" }, false, std::nullopt },
        { {}, false, std::nullopt },
        { { "www.tiny.studio" }, false, std::nullopt },
        { { "www.tiny.studio" }, true, "500" },
        { { "www.tiny.studio", "tiny.studio" }, true, std::nullopt },
    };
    for (const auto& c : cases) {
        keys->items.clear();
        defaults->remove(GoogleAnalytics::connectionsKey);
        client.reset();
        ASSERT_EQ(connect("123", "tiny.studio", c.includeWWW), u"");
        google.server.route("GET", streamsPath, streamsReply(c.hosts));
        awaitTask(analytics().printDaily(analytics().connections()[0].id, AnalyticsDay::yesterday));
        EXPECT_EQ(analytics().connections()[0].streamID, c.streamID) << c.hosts.join(',').toStdString();
    }

    // A listing that fails leaves the connection filtered by host name; the print goes on.
    google.server.route("GET", streamsPath, FixtureServer::Response::withStatus(500, "{}"));
    keys->items.clear();
    defaults->remove(GoogleAnalytics::connectionsKey);
    client.reset();
    delivered.clear();
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    awaitTask(analytics().printDaily(analytics().connections()[0].id, AnalyticsDay::yesterday));
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(analytics().connections()[0].streamID);
}

TEST_F(AnalyticsOAuthTest, AnInternationalisedDomainIsStoredInASCIIAndMatchesItsStreamInEitherSpelling)
{
    const QString ace = QStringLiteral("xn--bcher-kva.de");
    const QString unicode = QStringLiteral("b\u00fccher.de");
    const QString www = QStringLiteral("www.");
    const struct {
        QString typed;
        bool includeWWW;
        QStringList hosts;
        QString domain;
        std::optional<QString> streamID;
    } cases[] = {
        { unicode, false, { ace }, ace, "500" },
        { ace, false, { unicode }, ace, "500" },
        { "B\u00dcCHER.DE", false, { "other.de", "XN--BCHER-KVA.DE" }, ace, "501" },
        { ace, true, { www + unicode }, ace, "500" },
        { unicode, true, { "other.de", www + ace }, ace, "501" },
        { unicode, false, { www + unicode }, ace, std::nullopt },
        { www + unicode, false, { www + ace, unicode }, www + ace, "500" },
        // One website listed in both spellings is two streams on its host.
        { ace, false, { unicode, ace }, ace, std::nullopt },
    };
    for (const auto& c : cases) {
        const std::string label = (c.typed + " " + c.hosts.join(',')).toStdString();
        keys->items.clear();
        defaults->remove(GoogleAnalytics::connectionsKey);
        client.reset();
        ASSERT_EQ(connect("123", c.typed, c.includeWWW), u"") << label;
        EXPECT_EQ(analytics().connections()[0].domain, c.domain) << label;
        google.server.route("GET", streamsPath, streamsReply(c.hosts));
        google.server.clearRequests();
        awaitTask(analytics().printDaily(analytics().connections()[0].id, AnalyticsDay::yesterday));
        EXPECT_EQ(analytics().connections()[0].streamID, c.streamID) << label;
        // Without a stream the report is filtered by the ASCII host.
        EXPECT_EQ(google.reports().first().body.contains(c.domain.toUtf8()), !c.streamID) << label;
        client.reset();
        EXPECT_EQ(analytics().connections()[0].domain, c.domain) << label;
    }
}

TEST_F(AnalyticsOAuthTest, SignInCanBeAbandonedAndIsUnavailableWithoutAnOAuthClient)
{
    // Nothing runs: nothing changes.
    analytics().cancelSignIn();
    EXPECT_FALSE(analytics().oauth().callback());

    // The browser opens and the user walks away: cancelling ends the waiting sign-in.
    bool opened = false;
    analytics().oauth().openURL = [&opened](const QUrl&) { return opened = true; };
    auto waiting = analytics().signIn();
    waitUntil([&] { return opened; });
    ASSERT_TRUE(analytics().oauth().callback());
    analytics().cancelSignIn();
    EXPECT_EQ(outcome(std::move(waiting)), u"cancelled");
    EXPECT_FALSE(analytics().oauth().callback());
    EXPECT_TRUE(tokenRequests().isEmpty());

    client.reset();
    oauthConfiguration.reset();
    EXPECT_FALSE(analytics().signInAvailable());
    EXPECT_EQ(outcome(analytics().signIn()), u"Google sign-in is not configured in this build.");
    EXPECT_EQ(outcome(analytics().oauthAccess(QStringLiteral("A"), credential())),
              u"Google sign-in configuration changed. Reconnect this account.");
}

// The whole road through the session's keyring: the browser seam follows Google's
// sign-in page back to the loopback redirect, the sheet's listings and connect,
// then after a restart the stored connection refreshes its token and prints.
TEST(AnalyticsSignInEndToEnd, ABrowserSignInEndsInAStoredConnectionThatPrintsItsSummary)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run through scripts/test-session.sh";
    QTemporaryDir folder;
    Defaults defaults(folder.filePath("defaults.conf"));
    const QString service = QStringLiteral("app.tillory.tests.GoogleAnalytics");
    const auto keyring = std::make_shared<KeychainCredentials>(service);
    LocalGoogle google;
    google.server.route(
        "GET", "/v1/userinfo",
        FixtureServer::Response::json(R"({"sub":"1057","email":"ana@example.com","email_verified":true})"));
    google.server.route("GET", "/v1beta/accountSummaries", FixtureServer::Response::json(R"({"accountSummaries":[
        {"displayName":"Tiny","propertySummaries":[{"property":"properties/123","displayName":"Tiny Studio"}]}]})"));
    google.server.route("GET", streamsPath, streamsReply({ "tiny.studio" }));
    google.tokenResponse = FixtureServer::Response::json(
        JsonObjectWriter()
            .set(QStringLiteral("access_token"), QStringLiteral("ya29.signed"))
            .set(QStringLiteral("expires_in"), JsonValue(std::int64_t(3599)))
            .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
            .set(QStringLiteral("scope"), QStringLiteral("openid email ") + AnalyticsReplies::readOnlyScope)
            .set(QStringLiteral("refresh_token"), QStringLiteral("1//signed"))
            .take()
            .toJson());

    auto analytics = std::make_unique<GoogleAnalytics>(defaults, keyring, google.api(), oauthClient());
    ASSERT_TRUE(analytics->signInAvailable());
    QByteArray page;
    analytics->oauth().openURL = [&page](const QUrl& url) {
        const signin_test::Redirect redirect = signin_test::redirectOf(url, "4%2F0A");
        QTimer::singleShot(0, [&page, redirect] { page = signin_test::get(redirect.port, redirect.target); });
        return true;
    };
    const GoogleOAuthSession signedIn = awaitTask(analytics->signIn());
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_EQ(signedIn.credential, credential(QStringLiteral("1//signed")));

    const auto properties = awaitTask(analytics->properties(signedIn));
    ASSERT_EQ(properties.size(), 1u);
    const auto streams = awaitTask(analytics->streams(properties[0].id, signedIn));
    ASSERT_EQ(streams.size(), 1u);
    awaitTask(analytics->connectOAuth(properties[0].id, streams[0].domain, false, signedIn,
                                      streams[0].id.section(QLatin1Char('/'), -1), std::nullopt));
    ASSERT_EQ(analytics->connections().size(), 1u);
    const QString id = analytics->connections()[0].id;
    const std::optional<QString> item = awaitTask(KeychainCredentials(service).read(id));
    ASSERT_TRUE(item);
    EXPECT_EQ(storedCredential(*item), credential(QStringLiteral("1//signed")));
    EXPECT_FALSE(defaults.data(GoogleAnalytics::connectionsKey).value_or("").contains("1//signed"));

    // After a restart only the keyring knows the credential; Google rotates its refresh token.
    analytics.reset();
    google.server.clearRequests();
    google.tokenResponse = refreshReply(QStringLiteral("1//rotated"));
    GoogleAnalytics restarted(defaults, keyring, google.api(), oauthClient());
    std::vector<SalesSummary> delivered;
    restarted.deliver = [&delivered](const SalesSummary& summary) { delivered.push_back(summary); };
    awaitTask(restarted.printDaily(id, AnalyticsDay::yesterday));
    EXPECT_TRUE(restarted.errors().isEmpty()) << restarted.errors().value(id).toStdString();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(std::tuple(delivered[0].service, delivered[0].users), std::tuple(QString("tiny.studio"), 140));
    const auto tokens = google.server.requests("/token");
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_TRUE(tokens[0].body.endsWith("grant_type=refresh_token&refresh_token=1//signed"))
        << tokens[0].body.toStdString();
    ASSERT_EQ(google.reports().size(), 4);
    EXPECT_EQ(google.reports()[0].header("Authorization"), std::optional<QByteArray>("Bearer ya29.refreshed"));
    EXPECT_TRUE(google.reports()[0].body.contains("\"500\"")) << google.reports()[0].body.toStdString();

    const std::optional<QString> rotated = awaitTask(KeychainCredentials(service).read(id));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(storedCredential(*rotated), credential(QStringLiteral("1//rotated")));

    awaitTask(restarted.disconnect(id));
    EXPECT_FALSE(awaitTask(KeychainCredentials(service).read(id)));
}
