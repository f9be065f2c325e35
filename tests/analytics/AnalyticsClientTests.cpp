// The analytics client: its stored list, the daily print, connecting with a
// service-account key and disconnecting.

#include "AnalyticsClientFixture.h"

#include "analytics/SignatureBackend.h"
#include "core/Plugins.h"

#include <QFile>
#include <QLibraryInfo>

using namespace analytics_test;

namespace {

// The fixture shared by the tests below. Adds only the connect helper, so analytics() still builds
// the client lazily and client.reset() stands for a restart.
class AnalyticsClientTest : public AnalyticsClientFixture {
protected:
    // Connects and returns the failure's message, or "" on success.
    QString connect(const QString& property, const QString& domain, bool includeWWW = false,
                    const QByteArray& file = keyFile())
    {
        try {
            awaitTask(analytics().connect(property, domain, includeWWW, file));
        } catch (const std::exception& error) {
            // Catches std::exception rather than AnalyticsError alone, so keyring and
            // signing-library failures also come back as their user-facing text.
            return analyticsErrorMessage(error);
        }
        return {};
    }
};

} // namespace

TEST_F(AnalyticsClientTest, TheStoredListLoadsAndAnUnreadableOneIsKeptAside)
{
    // The first object carries an unknown "extra" field and the second a null streamID. Both still
    // load, so unknown fields are ignored and null optionals read as absent.
    const QByteArray list = R"([{"id":"A","propertyID":"1","domain":"a.com","includeWWW":true,"email":"e","extra":1},)"
                            R"({"id":"B","propertyID":"2","domain":"b.com","includeWWW":false,"email":"f",)"
                            R"("authMethod":"oauth","streamID":null}])";
    defaults->setData(GoogleAnalytics::connectionsKey, list);
    ASSERT_EQ(analytics().connections().size(), 2u);
    // A missing authMethod loads as std::nullopt, while a stored "oauth" is kept.
    EXPECT_FALSE(analytics().connections()[0].authMethod);
    EXPECT_EQ(analytics().connections()[1].authMethod, std::optional<QString>("oauth"));
    EXPECT_FALSE(analytics().connections()[1].streamID);
    EXPECT_TRUE(analytics().errors().isEmpty());

    // One object without "email" makes the whole value unreadable: kept aside, and said so.
    client.reset();
    // This object lacks "email", which the list needs on every entry.
    const QByteArray broken = R"([{"id":"A","propertyID":"1","domain":"a.com","includeWWW":true}])";
    defaults->setData(GoogleAnalytics::connectionsKey, broken);
    EXPECT_TRUE(analytics().connections().empty());
    EXPECT_EQ(analytics().errors().value(GoogleAnalytics::connectionsKey), GoogleAnalytics::unreadableListMessage());
    // The raw bytes are copied to a separate key, so the unreadable list survives when the main
    // key is rewritten.
    EXPECT_EQ(defaults->data("analyticsConnections.unreadable"), std::optional<QByteArray>(broken));

    // The next connect replaces the list and clears the note; the copy stays.
    EXPECT_EQ(connect("123", "tiny.studio"), u"");
    EXPECT_FALSE(analytics().errors().contains(GoogleAnalytics::connectionsKey));
    EXPECT_EQ(defaults->data("analyticsConnections.unreadable"), std::optional<QByteArray>(broken));
}

TEST_F(AnalyticsClientTest, AConnectedPropertyPrintsItsWebsiteSummary)
{
    ASSERT_EQ(connect(" 123 ", "https://Tiny.Studio/", true), u"");
    const AnalyticsConnection made = analytics().connections().at(0);
    // 36 upper-case characters, the text form of a UUID.
    EXPECT_EQ(made.id.size(), 36);
    EXPECT_EQ(made.id, made.id.toUpper());
    EXPECT_EQ(std::tuple(made.propertyID, made.domain, made.includeWWW, made.email),
              std::tuple(QString("123"), QString("tiny.studio"), true, serviceEmail()));
    // The key file's text goes to the keyring only; the stored list holds no key.
    EXPECT_EQ(keys->items.value(made.id), QString::fromUtf8(keyFile()));
    // Optional fields that were never set, such as authMethod and streamID, are left out of the
    // stored JSON entirely.
    EXPECT_EQ(JsonValue::parse(stored()).toJson(),
              JsonValue::parse("[{\"id\":\"" + made.id.toUtf8()
                               + "\",\"propertyID\":\"123\",\"domain\":\"tiny.studio\","
                                 "\"includeWWW\":true,\"email\":\""
                               + serviceEmail().toUtf8() + "\"}]")
                  .toJson());
    // The connect proved access with yesterday's report.
    EXPECT_EQ(google.server.requests("/token").size(), 1);
    // One token and four report requests: the connect runs the full yesterday report before
    // storing anything.
    EXPECT_EQ(google.reports().size(), 4);

    google.server.clearRequests();
    awaitTask(analytics().printDaily(made.id, AnalyticsDay::yesterday));
    EXPECT_TRUE(analytics().busy().isEmpty());
    EXPECT_TRUE(analytics().errors().isEmpty());
    EXPECT_EQ(keys->reads, 0); // the key is cached since the connect
    EXPECT_EQ(google.server.requests("/token").size(), 1); // a new token for every print
    ASSERT_EQ(delivered.size(), 1u);
    const SalesSummary& summary = delivered[0];
    EXPECT_EQ(summary.period, SummaryPeriod::daily);
    // users comes from the day's totals. The Google Analytics provider contributes no sales.
    EXPECT_EQ(std::tuple(summary.sales, summary.users, summary.service, summary.currency),
              std::tuple(0, 140, QString("tiny.studio"), QString("EUR")));
    EXPECT_EQ(summary.growth, (std::vector<std::int64_t> { 0, 0, 0, 0 }));
    EXPECT_EQ(summary.providers, QStringList("Google Analytics"));
    ASSERT_TRUE(summary.analytics);
    EXPECT_EQ(summary.analytics->channels.at(0).name, u"Organic Search");
    EXPECT_EQ(summary.analytics->previous, (std::vector<double> { 100, 150, 250, 0.55 }));
}

TEST_F(AnalyticsClientTest, PrintFailuresAreRecordedPerConnection)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    ASSERT_EQ(connect("123", "shop.tiny.studio"), u"");
    const QString first = analytics().connections()[0].id;
    const QString second = analytics().connections()[1].id;

    // Unknown ids and a print already running change nothing.
    awaitTask(analytics().printDaily(QStringLiteral("nope"), AnalyticsDay::today));
    // An unknown id neither marks a print as busy nor records an error.
    EXPECT_TRUE(analytics().busy().isEmpty());
    EXPECT_TRUE(analytics().errors().isEmpty());

    google.server.clearRequests();
    // Delaying the token keeps the first print in flight, so the second call for the same id finds
    // it busy and returns at once.
    google.tokenResponse.delayMs = 100;
    auto running = analytics().printDaily(first, AnalyticsDay::yesterday);
    EXPECT_TRUE(analytics().busy().contains(first));
    awaitTask(analytics().printDaily(first, AnalyticsDay::yesterday));
    waitUntil([&] { return analytics().busy().isEmpty(); });
    // Both calls together cost one token and produce one delivery.
    EXPECT_EQ(google.server.requests("/token").size(), 1);
    EXPECT_EQ(delivered.size(), 1u);
    google.tokenResponse.delayMs = 0;

    // A report refused by Google is recorded for that connection only, at once.
    google.server.clearRequests();
    // The day's totals request is refused, so the report stops after its first request.
    google.replies.insert(LocalGoogle::kind("yesterday"), FixtureServer::Response::withStatus(403, "{}"));
    awaitTask(analytics().printDaily(second, AnalyticsDay::yesterday));
    // The error is stored under the failing connection's id only.
    EXPECT_EQ(analytics().errors().value(second).left(14), u"Access denied.");
    EXPECT_FALSE(analytics().errors().contains(first));
    EXPECT_EQ(google.reports().size(), 1);

    // A key the keyring no longer gives (after a restart, nothing cached).
    client.reset();
    // After the restart nothing is cached and the keyring is empty, so the print records the
    // credentials message and leaves nothing busy.
    keys->items.clear();
    awaitTask(analytics().printDaily(first, AnalyticsDay::today));
    EXPECT_EQ(analytics().errors().value(first), GoogleAnalytics::credentialsUnavailableMessage());
    EXPECT_TRUE(analytics().busy().isEmpty());

    // A connection removed while its report is fetched prints and records nothing.
    google.replies.insert(LocalGoogle::kind("yesterday"),
                          FixtureServer::Response::json(totalsReply({ "1", "1", "1", "1" }).toJson()));
    // Restores the key so the print reaches Google. The delayed token lets the disconnect land
    // while the print is still waiting.
    keys->items.insert(second, QString::fromUtf8(keyFile()));
    delivered.clear();
    google.tokenResponse.delayMs = 100;
    auto removed = analytics().printDaily(second, AnalyticsDay::yesterday);
    awaitTask(analytics().disconnect(second));
    waitUntil([&] { return analytics().busy().isEmpty(); });
    // The print finishes after the connection is gone, and it delivers nothing and stores no error
    // under the removed id.
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(analytics().errors().contains(second));

    // Without a delivery installed a print only comes and goes.
    analytics().deliver = nullptr;
    google.tokenResponse.delayMs = 0;
    keys->items.insert(first, QString::fromUtf8(keyFile()));
    awaitTask(analytics().printDaily(first, AnalyticsDay::yesterday));
    EXPECT_TRUE(analytics().errors().isEmpty());
    EXPECT_TRUE(analytics().busy().isEmpty());
}

TEST_F(AnalyticsClientTest, ConnectRulesLeaveNothingBehindWhenTheyRefuse)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");

    // Duplicates compare the domain without regard to case, for the same property.
    EXPECT_EQ(connect("123", "TINY.studio"), GoogleAnalytics::duplicateMessage());
    // The same domain under another property is a new connection.
    EXPECT_EQ(connect("124", "tiny.studio"), u"");
    // With www included, the domain must be the root. The same www host is accepted without that
    // flag.
    EXPECT_EQ(connect("123", "www.tiny.studio", true),
              u"Use the root domain when including www, for example example.com.");
    EXPECT_EQ(connect("123", "www.tiny.studio", false), u"");
    EXPECT_EQ(connect("G-123", "a.com").left(20), u"Enter the numeric GA");
    // A "{}" key file is refused before any request is sent.
    EXPECT_EQ(connect("5", "a.com", false, "{}").left(26), u"Choose the JSON private ke");
    ASSERT_EQ(analytics().connections().size(), 3u);

    const QByteArray three = stored();
    const auto keysBefore = keys->items;
    // A report refused by Google fails the connect. Refusals from Google and from the keyring must
    // both leave the list and the keyring as they were.
    google.replies.insert(LocalGoogle::kind("yesterday"), FixtureServer::Response::withStatus(403, "{}"));
    EXPECT_EQ(connect("9", "other.com").left(14), u"Access denied.");
    google.replies.remove(LocalGoogle::kind("yesterday"));
    google.reply(LocalGoogle::kind("yesterday"), totalsReply({ "1", "1", "1", "1" }));
    // The report now succeeds, so the failure comes only from saving the key.
    keys->refuseSave = true;
    EXPECT_EQ(connect("9", "other.com"), u"The API key could not be saved to the system keyring.");
    EXPECT_EQ(stored(), three);
    EXPECT_EQ(keys->items, keysBefore);
    EXPECT_EQ(analytics().connections().size(), 3u);
}

TEST_F(AnalyticsClientTest, ServiceAccountSignInSaysWhenTheSigningLibraryCannotBeLoaded)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    // The built signing plugin is read whole so that a truncated copy can be written below.
    const QString real = Plugins::folders().front() + QStringLiteral("/libtillory_signature.so");
    QFile plugin(real);
    ASSERT_TRUE(plugin.open(QIODevice::ReadOnly)) << real.toStdString();
    const QByteArray pluginBytes = plugin.readAll();
    // A Qt platform plugin: a real shared library, but not the signing one.
    QFile other(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqminimal.so"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));

    // The library is not there, cut short, or a plugin of something else.
    for (const QByteArray& contents : { QByteArray(), pluginBytes.left(4096), other.readAll() }) {
        QTemporaryDir install;
        if (!contents.isEmpty()) {
            QFile file(install.filePath(QStringLiteral("libtillory_signature.so")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // Points the loader at the temporary folder, which holds no file, the first 4096 bytes, or
        // the wrong library.
        SignatureBackend::lookIn({ install.path() });
        google.server.clearRequests();
        // The connect and the print of the existing connection both fail with the library message.
        // No request reaches the local Google, not even for a token.
        EXPECT_EQ(connect("124", "shop.tiny.studio"), SignatureBackend::unavailableMessage()) << contents.size();
        awaitTask(analytics().printDaily(id, AnalyticsDay::yesterday));
        EXPECT_EQ(analytics().errors().value(id), SignatureBackend::unavailableMessage());
        EXPECT_TRUE(google.server.requests().isEmpty());
        EXPECT_EQ(analytics().connections().size(), 1u);
    }

    // Where the install put it, it loads on the next sign-in.
    SignatureBackend::lookIn(Plugins::folders());
    // Restoring the search folders lets the same connect succeed, so an earlier failure to load is
    // not remembered.
    EXPECT_EQ(connect("124", "shop.tiny.studio"), u"");
}

TEST_F(AnalyticsClientTest, OverlappingConnectsOfOnePropertyStoreItOnce)
{
    // The 50 ms token delay lets both connects pass the duplicate check before either one stores.
    google.tokenResponse.delayMs = 50;
    // Both pass the first check, wait for Google together, and only one is stored.
    auto first = analytics().connect("123", "tiny.studio", false, keyFile());
    auto second = analytics().connect("123", "tiny.studio", false, keyFile());
    QString firstFailure, secondFailure;
    try {
        awaitTask(std::move(first));
    } catch (const std::exception& error) {
        firstFailure = analyticsErrorMessage(error);
    }
    try {
        awaitTask(std::move(second));
    } catch (const std::exception& error) {
        secondFailure = analyticsErrorMessage(error);
    }
    // Whichever finishes its report second finds the other one stored.
    EXPECT_EQ(QStringList({ firstFailure, secondFailure }).join('|').split('|', Qt::SkipEmptyParts),
              QStringList(GoogleAnalytics::duplicateMessage()));
    EXPECT_EQ(analytics().connections().size(), 1u);
    EXPECT_EQ(keys->items.size(), 1);
    // Both connects signed in, so two tokens were issued even though one connection was stored.
    EXPECT_EQ(google.server.requests("/token").size(), 2);
}

TEST_F(AnalyticsClientTest, DisconnectRemovesTheKeyFirst)
{
    ASSERT_EQ(connect("123", "tiny.studio"), u"");
    const QString id = analytics().connections()[0].id;
    const QByteArray before = stored();

    // If the keyring refuses to remove the key, the disconnect throws and the stored list is
    // unchanged.
    keys->refuseRemove = true;
    EXPECT_THROW(awaitTask(analytics().disconnect(id)), DodoError);
    EXPECT_EQ(analytics().connections().size(), 1u);
    EXPECT_EQ(stored(), before);

    keys->refuseRemove = false;
    awaitTask(analytics().disconnect(id));
    EXPECT_TRUE(analytics().connections().empty());
    EXPECT_TRUE(keys->items.isEmpty());
    // The list is written back as an empty array, not removed.
    EXPECT_EQ(stored(), "[]");
}
