/*
 * Drives the Stripe connect sheet through the settings view: each test opens the Sources page,
 * clicks the Stripe block's connect button and works the sheet that appears. Requests go to a
 * fixture server whose routes and reply delays a test sets before it connects. Results are read
 * back from the sheet, from the stripe connections, from the key store and from the provider
 * block's cards. A delayed reply lets a test act while a connect is still pending, then spin past
 * the delay to show that the late reply changes nothing. Some tests save screenshots into the
 * gallery directory.
 */
#include "SettingsTestSupport.h"

#include "settings/ConnectPage.h"
#include "settings/SettingsControls.h"
#include "settings/StripeSheets.h"

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

using namespace settingstest;

namespace {

class StripeSheetTest : public SettingsTest {
protected:
    // Returns null when the view's current sheet is not a StripeConnectSheet, so every caller
    // asserts the pointer before using it.
    StripeConnectSheet* openConnect()
    {
        open(SettingsPage::sources);
        view().connectPage()->block(QStringLiteral("Stripe"))->connectButton()->click();
        return qobject_cast<StripeConnectSheet*>(view().currentSheet());
    }
};

} // namespace

TEST_F(StripeSheetTest, ConnectIsEnabledByATrimmedNameAndAnyKey)
{
    StripeConnectSheet* sheet = openConnect();
    ASSERT_NE(sheet, nullptr);
    struct Case {
        QString name;
        QString key;
        bool enabled;
    };
    // The name must be non-blank after trimming, and the key only has to be non-empty.
    const std::vector<Case> cases {
        { "", "", false },
        { "Shop", "", false },
        { "", "rk_test_1", false },
        { "  \t ", "rk_test_1", false },
        { "Shop", "rk_test_1", true },
        // The key is not trimmed for this test: spaces enable the button and
        // connect then refuses them with its own message.
        { "Shop", "   ", true },
    };
    // Both fields are overwritten for every case on the same sheet, so the button's state depends
    // only on the current pair and never on earlier cases.
    for (const Case& c : cases) {
        sheet->nameField()->setText(c.name);
        sheet->keyField()->setText(c.key);
        EXPECT_EQ(sheet->connectButton()->isEnabled(), c.enabled)
            << "name '" << c.name.toStdString() << "' key '" << c.key.toStdString() << "'";
    }
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->keyField()->placeholderText(), QStringLiteral("Restricted API key · rk_live_ or rk_test_"));
    EXPECT_EQ(sheet->width(), 460);

    // A key of spaces fails in connect with the validation message; the
    // fields keep what was typed.
    sheet->keyField()->setText(QStringLiteral("   "));
    // The name still holds "Shop" from the last table case, so this click passes the enable rule
    // and reaches connect's own key validation.
    sheet->connectButton()->click();
    // Polls instead of checking at once, so the message may appear after the click returns.
    ASSERT_TRUE(waitUntil([&] { return sheet->errorText().has_value(); }));
    EXPECT_EQ(*sheet->errorText(), StripePayments::validationMessage());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Shop"));
    EXPECT_EQ(sheet->keyField()->text(), QStringLiteral("   "));
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_TRUE(sheet->isVisible());
    spin(20);
    // The gallery directory is created first because saving an image into a directory that does
    // not exist fails.
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    sheet->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/stripe-connect-error.png"));
}

TEST_F(StripeSheetTest, BusyWhileConnectingAndCancelStoresNothing)
{
    serveEmptyStripe();
    FixtureServer::Response slow = FixtureServer::Response::json(R"({"id":"acct_1","object":"account"})");
    // Two seconds keeps the connect pending long enough for the busy checks and the cancel below.
    slow.delayMs = 2000;
    server.route("GET", "/v1/account", slow);
    StripeConnectSheet* sheet = openConnect();
    ASSERT_NE(sheet, nullptr);
    // The QPointer turns null if the sheet is deleted after the cancel, so the later visibility
    // check never touches a freed widget.
    QPointer<StripeConnectSheet> guard(sheet);
    sheet->nameField()->setText(QStringLiteral("Shop"));
    sheet->keyField()->setText(QStringLiteral("rk_test_abc"));
    sheet->connectButton()->click();
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_EQ(sheet->connectButton()->text(), QStringLiteral("Connecting…"));
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->spinner()->isVisible());
    // Pressing again (Return in a field) starts nothing more.
    sheet->startConnect();
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/v1/account").isEmpty(); }));
    spin(20);
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    sheet->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/stripe-connect-busy.png"));

    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));
    EXPECT_FALSE(guard && guard->isVisible());
    // 2300 ms outlasts the 2000 ms reply delay, so the reply has arrived before the checks below.
    spin(2300); // the account reply arrives after the cancel: nothing follows from it
    EXPECT_TRUE(stripe->connections().isEmpty());
    EXPECT_TRUE(keys->items.isEmpty());
    EXPECT_EQ(server.requests("/v1/account").size(), 1);
}

TEST_F(StripeSheetTest, ClosingTheSheetOrTheWindowWhileConnectingStoresNothing)
{
    // Each way ends the pending connect differently. Resetting the window takes the sheet with it,
    // so that lambda ignores its argument.
    const std::vector<std::pair<const char*, std::function<void(StripeConnectSheet*)>>> ways {
        { "the sheet is done", [](StripeConnectSheet* sheet) { sheet->done(QDialog::Rejected); } },
        { "the sheet is closed", [](StripeConnectSheet* sheet) { sheet->close(); } },
        { "the window goes", [this](StripeConnectSheet*) { window.reset(); } },
    };
    serveEmptyStripe();
    FixtureServer::Response slow = FixtureServer::Response::json(R"({"id":"acct_1","object":"account"})");
    slow.delayMs = 500;
    server.route("GET", "/v1/account", slow);
    for (const auto& [way, close] : ways) {
        SCOPED_TRACE(way);
        StripeConnectSheet* sheet = openConnect();
        ASSERT_NE(sheet, nullptr);
        // The server keeps requests across iterations, so the count taken before this click lets
        // the wait below see this iteration's request and not an earlier one.
        const qsizetype asked = server.requests("/v1/account").size();
        sheet->nameField()->setText(QStringLiteral("Shop"));
        sheet->keyField()->setText(QStringLiteral("rk_test_abc"));
        sheet->connectButton()->click();
        ASSERT_TRUE(waitUntil([&] { return server.requests("/v1/account").size() > asked; }));
        close(sheet);
        // 700 ms outlasts the 500 ms reply delay.
        spin(700); // the account reply arrives after the close: nothing follows from it
        EXPECT_TRUE(stripe->connections().isEmpty());
        EXPECT_TRUE(keys->items.isEmpty());
    }
}

TEST_F(StripeSheetTest, AConnectAgainstTheServerAddsACard)
{
    serveEmptyStripe("acct_new");
    StripeConnectSheet* sheet = openConnect();
    ASSERT_NE(sheet, nullptr);
    QPointer<StripeConnectSheet> guard(sheet);
    // Padded on both sides: the card must show the trimmed "Corner shop".
    sheet->nameField()->setText(QStringLiteral("  Corner shop "));
    sheet->keyField()->setText(QStringLiteral("rk_live_secret"));
    spin(20);
    sheet->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/stripe-connect.png"));
    sheet->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));

    ProviderBlock* block = view().connectPage()->block(QStringLiteral("Stripe"));
    ASSERT_EQ(block->cards().size(), 1);
    ConnectionCard* card = block->cards().first();
    EXPECT_EQ(card->nameText(), QStringLiteral("Corner shop"));
    // For this rk_live_ key the card is expected to read "Live".
    EXPECT_EQ(card->environmentText(), QStringLiteral("Live"));
    ASSERT_EQ(stripe->connections().size(), 1);
    // The key is looked up in the key store under the new connection's id.
    EXPECT_EQ(keys->items.value(stripe->connections().first().id), QStringLiteral("rk_live_secret"));
    // The key went to Stripe as a bearer token only.
    const auto accountRequests = server.requests("/v1/account");
    ASSERT_FALSE(accountRequests.isEmpty());
    EXPECT_EQ(accountRequests.first().header("Authorization"), QByteArray("Bearer rk_live_secret"));
    // The first sync runs on by itself and ends connected.
    ASSERT_TRUE(waitUntil([&] { return stripe->connections().first().lastSync.has_value(); }));
    EXPECT_EQ(card->statusText(), QStringLiteral("Connected"));
    EXPECT_EQ(view().sidebarStatusText(), QStringLiteral("Connected workspace"));
    spin(30);
    window->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/page-connect-card.png"));
}

TEST_F(StripeSheetTest, AFailedConnectShowsTheMessageAndTryingAgainClearsIt)
{
    serveEmptyStripe();
    // The sheet's message below is its own fixed sentence, not the server's "no".
    server.route("GET", "/v1/account", FixtureServer::Response::withStatus(401, R"({"error":{"message":"no"}})"));
    StripeConnectSheet* sheet = openConnect();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("Shop"));
    sheet->keyField()->setText(QStringLiteral("rk_test_wrong"));
    sheet->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorText().has_value(); }));
    EXPECT_EQ(*sheet->errorText(), QStringLiteral("Reconnect Stripe with a valid key for this environment."));
    FixtureServer::Response slow = FixtureServer::Response::json(R"({"id":"acct_1","object":"account"})");
    slow.delayMs = 500;
    // The second attempt gets a delayed success, so the sheet is still busy when the error is
    // checked as cleared.
    server.route("GET", "/v1/account", slow);
    sheet->connectButton()->click();
    EXPECT_FALSE(sheet->errorText());
    EXPECT_TRUE(sheet->isBusy());
    // Ends the sheet while the second connect is still pending.
    sheet->reject();
}
