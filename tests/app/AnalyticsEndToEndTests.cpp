// A connected website's daily summary from a local Google to a receipt on the
// roll, through the running application and the session's keyring; and the
// demonstration website receipt of "--preview-analytics".
#include "app/AppDelegate.h"
#include "app/MenuActions.h"
#include "app/MenuModel.h"
#include "receipts/roll/ReceiptRoll.h"

#include "../analytics/AnalyticsTestSupport.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "net/KeychainCredentials.h"
#include "receipts/ReceiptView.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace analytics_test;

namespace {

// Launches the real application with a temporary data folder and LocalGoogle standing in for
// Google's token and data endpoints.
class AnalyticsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application builds its interface, so it needs an X display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        // Clears stored settings before defaults are registered, so earlier runs cannot leak into
        // this one.
        QSettings(QStringLiteral("Tillory"), QStringLiteral("Tillory")).clear();
        TilloryPreferences::registerDefaults();
        ASSERT_TRUE(data.isValid());
        // Every payment provider URL is aimed at local port 9 instead of a real service.
        for (const char* name : { "TILLORY_STRIPE_URL", "TILLORY_DODO_LIVE_URL", "TILLORY_DODO_TEST_URL",
                                  "TILLORY_POLAR_URL", "TILLORY_POLAR_SANDBOX_URL" })
            qputenv(name, "http://127.0.0.1:9");
        // Token and report requests go to the local server.
        qputenv("TILLORY_GOOGLE_TOKEN_URL", google.server.baseUrl().toUtf8());
        qputenv("TILLORY_GA_DATA_URL", google.server.baseUrl().toUtf8());
    }

    void TearDown() override
    {
        // The delegate is destroyed first, and pending deferred deletes are flushed before the
        // environment and keyring are cleaned up.
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("TILLORY_GOOGLE_TOKEN_URL");
        qunsetenv("TILLORY_GA_DATA_URL");
        // Removes only the keyring entry this test saved.
        if (keyringID)
            awaitTask(KeychainCredentials(AppDelegate::analyticsKeyringService).remove(*keyringID));
    }

    // Each launch replaces any previous delegate, and payment credentials stay in memory.
    AppDelegate& launch(const QStringList& arguments)
    {
        AppDelegate::Environment environment;
        environment.dataFolder = data.path();
        environment.arguments = arguments;
        environment.stripeCredentials = std::make_shared<MemoryCredentials>();
        environment.dodoCredentials = std::make_shared<MemoryCredentials>();
        environment.polarCredentials = std::make_shared<MemoryCredentials>();
        // The analytics client keeps its own keyring store.
        delegate = std::make_unique<AppDelegate>(environment);
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    // Returns the first website summary on the roll, or null when there is none.
    const ReceiptView* websiteReceipt() const
    {
        for (const ReceiptHandle& handle : delegate->roll().receipts()) {
            if (handle->kind() == ReceiptContent::Kind::WebsiteSummary)
                return handle.get();
        }
        return nullptr;
    }

    LocalGoogle google;
    QTemporaryDir data;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<QString> keyringID;
};

TEST_F(AnalyticsEndToEndTest, YesterdaysWebsiteSummaryPrintsFromTheStatusMenu)
{
    AnalyticsConnection connection;
    connection.id = QStringLiteral("5B1D0C4E-7A51-4F0C-9E43-0A0A0A0A0A0A");
    connection.propertyID = QStringLiteral("123");
    connection.domain = QStringLiteral("tiny.studio");
    connection.includeWWW = true;
    connection.email = serviceEmail();
    // Stored before launch so the application loads the connection at start.
    Defaults::standard().setData(GoogleAnalytics::connectionsKey, AnalyticsConnection::encodeList({ connection }));
    // The key file is saved in the keyring under the connection's id.
    awaitTask(
        KeychainCredentials(AppDelegate::analyticsKeyringService).save(QString::fromUtf8(keyFile()), connection.id));
    // Recorded so TearDown removes the entry.
    keyringID = connection.id;

    AppDelegate& app = launch({ QStringLiteral("tillory") });
    ASSERT_EQ(app.analytics().connections().size(), 1u);
    // Passes the connection id and the "Yesterday" period to the print action.
    app.menuActions().perform(MenuAction::printAnalytics, QStringList { connection.id, QStringLiteral("Yesterday") });
    // Waits up to 15 s; on failure the connection's recorded error is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return websiteReceipt() != nullptr; }, 15000))
        << app.analytics().errors().value(connection.id).toStdString();

    const SalesSummary& summary = *websiteReceipt()->content().summary;
    EXPECT_EQ(summary.service, u"tiny.studio");
    ASSERT_TRUE(summary.analytics);
    EXPECT_EQ(std::tuple(summary.analytics->users, summary.analytics->sessions, summary.analytics->pageViews),
              std::tuple(140, 200, 300));
    EXPECT_EQ(summary.analytics->pages.at(0).name, u"/");
    EXPECT_EQ(summary.analytics->timeZone, u"Europe/Bratislava");
    EXPECT_TRUE(app.analytics().busy().isEmpty());
    const FixtureServer::Request token = google.server.requests("/token").at(0);
    // The token request is a JWT bearer grant signed with the saved key, not the sign-in code
    // flow.
    EXPECT_TRUE(token.body.startsWith("grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion="));
    // Every report request carries the access token the local server issued.
    for (const FixtureServer::Request& request : google.reports())
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer " + google.accessToken.toUtf8()));
}

TEST_F(AnalyticsEndToEndTest, PreviewShowsTheDemonstrationWebsiteReceipt)
{
    // The preview flag shows a demonstration receipt straight after launch.
    launch({ QStringLiteral("tillory"), QStringLiteral("--preview-analytics") });
    const ReceiptView* receipt = websiteReceipt();
    ASSERT_NE(receipt, nullptr);
    const AnalyticsDailyReport& report = *receipt->content().summary->analytics;
    EXPECT_EQ(report.domain, u"tillory.app");
    EXPECT_EQ(std::tuple(report.users, report.sessions, report.pageViews), std::tuple(140, 200, 300));
    EXPECT_EQ(report.channels.at(2).name, u"Referral");
    EXPECT_FALSE(report.qualityNote);
    // The preview needs no network; the local server saw no requests.
    EXPECT_TRUE(google.server.requests().isEmpty());
    // Saves a rendered image only when a screenshot folder is set.
    if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty())
        receipt->renderedPaper(2).save(QString::fromUtf8(folder) + QStringLiteral("/website-preview.png"));
}

} // namespace
