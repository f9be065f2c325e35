/*
 * These tests cover the Connect page's provider blocks and connection cards, along with pure
 * checks of ConnectionStatus, RecurringMetrics and relativeElapsed. The fixture's page() opens the
 * sources page once. Tests store connections in the fake defaults and keyring before the first
 * page() or block() call, so the page shows them when it is built. Menu items are found by their
 * visible text and triggered, and their effects are polled with waitUntil. The fixture server's
 * routes decide whether a sync fails, hangs or succeeds. The helpers dec and sub build Decimal
 * amounts and subscriptions for the metrics cases.
 */
#include "SettingsTestSupport.h"

#include "core/Decimal.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/RecurringMetrics.h"
#include "settings/SettingsControls.h"
#include "settings/StripeSheets.h"
#include "settings/dodo/DodoSheets.h"
#include "settings/polar/PolarSheets.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>

using namespace settingstest;

namespace {

class ConnectPageTest : public SettingsTest {
protected:
    // Opens the window on the first call only. A test that changes stored lists after that resets
    // window, so the next call builds the page again and reads them anew.
    ConnectPage& page()
    {
        if (!window)
            open(SettingsPage::sources);
        ConnectPage* connect = view().connectPage();
        EXPECT_NE(connect, nullptr);
        return *connect;
    }
    // Providers are looked up by the name the page shows, for example "Dodo Payments" rather than
    // a key.
    ProviderBlock& block(const char* name) { return *page().block(QString::fromUtf8(name)); }
    // Returns the card menu item whose text matches exactly, or null. Several texts end in the
    // single ellipsis character, so "Reconnect…" must be written with it, while "Disconnect" has
    // none.
    QAction* action(ConnectionCard& card, const QString& text)
    {
        for (QAction* a : card.actionsMenu()->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
};

// The optional returned by fromString is dereferenced directly, so only text that parses as a
// decimal may be passed here.
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

// Builds a subscription with the fixed id "sub". Leaving monthly empty gives no monthlyAmount,
// which the metrics cases count as excluded. The reason and the cancellation time are set only
// when given.
RecurringSubscription sub(const char* currency, std::optional<const char*> monthly,
                          std::optional<const char*> reason = std::nullopt,
                          std::optional<QDateTime> cancelAt = std::nullopt)
{
    RecurringSubscription s;
    s.id = QStringLiteral("sub");
    s.currency = QString::fromLatin1(currency);
    if (monthly)
        s.monthlyAmount = dec(*monthly);
    if (reason)
        s.exclusionReason = QString::fromUtf8(*reason);
    s.cancelAt = cancelAt;
    return s;
}

} // namespace

// As the first argument, true gives "Needs attention" in the attention colour whatever the second
// says. Only with false first does the second choose between "Syncing…" and "Connected", and both
// of those use the positive colour.
TEST(ConnectionStatusTest, AMessageWinsOverSyncingWhichWinsOverConnected)
{
    const auto attention = ConnectionStatus::of(true, true);
    EXPECT_EQ(attention.word, QStringLiteral("Needs attention"));
    EXPECT_EQ(attention.colour, AppTheme::attention());
    EXPECT_EQ(ConnectionStatus::of(true, false).word, QStringLiteral("Needs attention"));
    const auto syncing = ConnectionStatus::of(false, true);
    EXPECT_EQ(syncing.word, QStringLiteral("Syncing…"));
    EXPECT_EQ(syncing.colour, AppTheme::positive());
    const auto connected = ConnectionStatus::of(false, false);
    EXPECT_EQ(connected.word, QStringLiteral("Connected"));
    EXPECT_EQ(connected.colour, AppTheme::positive());
}

TEST(RecurringMetricsTest, TextsForEachKindOfSnapshot)
{
    // "now" is fixed at 1,750,000,000 seconds UTC, and every snapshot is stamped 300 s before it,
    // so each case can check updatedAt exactly.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    const auto snapshot = [&](std::vector<RecurringSubscription> subs) {
        SubscriptionCollection c;
        c.serviceID = QStringLiteral("CONN");
        c.updatedAt = now.addSecs(-300);
        c.subscriptions = std::move(subs);
        return c;
    };
    struct Case {
        const char* name;
        std::vector<RecurringSubscription> subscriptions;
        bool privacy;
        QString title;
        bool noActive;
        QStringList amounts;
        std::optional<QString> excluded;
    };
    // Currencies are listed by code, so EUR, GBP and USD give €, £ and $ in that order. With
    // privacy on, the code stands in for the symbol and the amount is masked. In the partial case,
    // three subscriptions have reasons and the EUR one has neither amount nor reason, which makes
    // 4 excluded. The EUR line reads €0.00 because nothing in it counts. Each distinct reason is
    // listed once. With no reason at all, the text ends after "excluded: ". A subscription
    // cancelled 1 s before now adds nothing, while one cancelled 60 s ahead still adds its 7.
    const std::vector<Case> cases {
        { "empty snapshot", {}, false, "MRR · before tax", true, {}, std::nullopt },
        { "one currency",
          { sub("USD", "49"), sub("USD", "10.5") },
          false,
          "MRR · before tax",
          false,
          { "$59.50 / month" },
          std::nullopt },
        { "several currencies ascending",
          { sub("USD", "5"), sub("EUR", "12"), sub("GBP", "3") },
          false,
          "MRR · before tax",
          false,
          { "€12.00 / month", "£3.00 / month", "$5.00 / month" },
          std::nullopt },
        { "privacy",
          { sub("USD", "49"), sub("EUR", "1") },
          true,
          "MRR · before tax",
          false,
          { "EUR **.** / month", "USD **.** / month" },
          std::nullopt },
        { "partial with reasons",
          { sub("USD", "20"), sub("USD", {}, "metered price"), sub("USD", {}, "Usage"), sub("USD", {}, "metered price"),
            sub("EUR", {}) },
          false,
          "Fixed MRR · partial",
          false,
          { "€0.00 / month", "$20.00 / month" },
          QStringLiteral("4 excluded: Usage; metered price") },
        { "no reason at all",
          { sub("USD", {}) },
          false,
          "Fixed MRR · partial",
          false,
          { "$0.00 / month" },
          QStringLiteral("1 excluded: ") },
        { "cancelled before now counts zero",
          { sub("USD", "30", std::nullopt, now.addSecs(-1)), sub("USD", "7", std::nullopt, now.addSecs(60)) },
          false,
          "MRR · before tax",
          false,
          { "$7.00 / month" },
          std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SubscriptionCollection> list { snapshot(c.subscriptions) };
        const RecurringMetrics m = RecurringMetrics::make(list, QStringLiteral("CONN"), c.privacy, now);
        ASSERT_TRUE(m.hasSnapshot);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.noActiveSubscriptions, c.noActive);
        EXPECT_EQ(m.amountLines, c.amounts);
        EXPECT_EQ(m.excluded, c.excluded);
        EXPECT_EQ(m.updatedAt, now.addSecs(-300));
    }
    // Asking for a service id that no snapshot carries gives no snapshot at all.
    EXPECT_FALSE(RecurringMetrics::make({ snapshot({}) }, QStringLiteral("OTHER"), false, now).hasSnapshot);
}

// Only the two largest non-zero units are kept. 26 h 60 s reads "1 day, 2 hr" with the minute
// dropped, and exactly 3600 s reads "1 hr" with no zero seconds after it. A time 30 s in the
// future reads "0 sec".
TEST(RecurringMetricsTest, RelativeTimesUseTheTwoLargestUnitsInTheUsersLocale)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(relativeElapsed(now.addSecs(-5), now, english), QStringLiteral("5 sec"));
    EXPECT_EQ(relativeElapsed(now.addSecs(-125), now, english), QStringLiteral("2 min, 5 sec"));
    EXPECT_EQ(relativeElapsed(now.addSecs(-3600), now, english), QStringLiteral("1 hr"));
    EXPECT_EQ(relativeElapsed(now.addSecs(-(26 * 3600 + 60)), now, english), QStringLiteral("1 day, 2 hr"));
    EXPECT_EQ(relativeElapsed(now.addSecs(-(3 * 86400 + 4 * 3600)), now, english), QStringLiteral("3 days, 4 hr"));
    EXPECT_EQ(relativeElapsed(now.addSecs(30), now, english), QStringLiteral("0 sec"));
    // Qt's C locale (no language set) reads as English.
    EXPECT_EQ(relativeElapsed(now.addSecs(-125), now, QLocale::c()), QStringLiteral("2 min, 5 sec"));
    // Units, plurals and the list's joining follow the locale.
    EXPECT_EQ(relativeElapsed(now.addSecs(-125), now, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("2 Min., 5 Sek."));
}

// An empty provider has no cards and no count, and shows the empty block instead of the add
// button.
TEST_F(ConnectPageTest, ProvidersWithoutConnectionsShowTheEmptyBlock)
{
    for (const char* name : { "Stripe", "Dodo Payments", "Polar" }) {
        SCOPED_TRACE(name);
        ProviderBlock& b = block(name);
        EXPECT_TRUE(b.cards().isEmpty());
        EXPECT_EQ(b.countText(), QString());
        EXPECT_FALSE(b.addButton()->isVisibleTo(&b));
        EXPECT_TRUE(b.emptyBlock()->isVisibleTo(&b));
    }
    // Stripe's form is here; the others come with their own sources.
    EXPECT_TRUE(block("Stripe").connectButton()->isEnabled());
    block("Stripe").connectButton()->click();
    auto* sheet = qobject_cast<StripeConnectSheet*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Connect Stripe"));
}

// Two Stripe connections and one Polar sandbox connection are stored before the page first opens.
// Cards keep the stored order, and each shows its environment. A Stripe connection stored with
// true reads "Test", and Polar's testMode reads "Sandbox".
TEST_F(ConnectPageTest, CardsFollowTheStoredOrderWithTheirEnvironment)
{
    storeStripe(QStringLiteral("Shop"), true);
    storeStripe(QStringLiteral("Store"), false, QStringLiteral("acct_2"));
    PolarConnection sandbox;
    sandbox.id = QStringLiteral("POLAR-1");
    sandbox.name = QStringLiteral("Books");
    sandbox.testMode = true;
    sandbox.organizationID = QStringLiteral("org");
    sandbox.importSince = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    JsonValue polarList = JsonValue::array();
    polarList.append(sandbox.toJson());
    defaults->setData(QString::fromLatin1(PolarPayments::connectionsKey), polarList.toJson());

    ProviderBlock& s = block("Stripe");
    ASSERT_EQ(s.cards().size(), 2);
    EXPECT_EQ(s.countText(), QStringLiteral("2"));
    EXPECT_TRUE(s.addButton()->isVisibleTo(&s));
    EXPECT_FALSE(s.emptyBlock()->isVisibleTo(&s));
    EXPECT_EQ(s.cards().at(0)->nameText(), QStringLiteral("Shop"));
    EXPECT_EQ(s.cards().at(0)->environmentText(), QStringLiteral("Test"));
    EXPECT_EQ(s.cards().at(1)->nameText(), QStringLiteral("Store"));
    EXPECT_EQ(s.cards().at(1)->environmentText(), QStringLiteral("Live"));
    EXPECT_EQ(s.cards().at(0)->statusText(), QStringLiteral("Connected"));
    ProviderBlock& p = block("Polar");
    ASSERT_EQ(p.cards().size(), 1);
    EXPECT_EQ(p.countText(), QStringLiteral("1"));
    EXPECT_EQ(p.cards().at(0)->environmentText(), QStringLiteral("Sandbox"));
    EXPECT_EQ(view().sidebarStatusText(), QStringLiteral("Connected workspace"));

    // A card that never synced shows only the pending revenue line.
    ConnectionCard* shop = s.cards().at(0);
    EXPECT_FALSE(shop->detailsExpanded());
    EXPECT_EQ(shop->detailTexts(), QStringList { RecurringMetrics::pendingText() });

    // Reconnect opens the form for that connection; Add account for a new one.
    action(*shop, QStringLiteral("Reconnect…"))->trigger();
    auto* sheet = qobject_cast<StripeConnectSheet*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Reconnect Stripe"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Shop"));
    EXPECT_EQ(sheet->keyField()->text(), QString());
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));
    s.addButton()->click();
    sheet = qobject_cast<StripeConnectSheet*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Connect Stripe"));
    EXPECT_EQ(sheet->nameField()->text(), QString());
}

// Dodo's connect button and Polar's card menu open their own sheet types. Polar's settings sheet
// is subtitled with the provider and its environment.
TEST_F(ConnectPageTest, DodoAndPolarBlocksOpenTheirOwnSheets)
{
    PolarConnection sandbox = PolarConnection::make(QStringLiteral("Books"), true, QStringLiteral("org"),
                                                    QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC));
    JsonValue polarList = JsonValue::array();
    polarList.append(sandbox.toJson());
    defaults->setData(QString::fromLatin1(PolarPayments::connectionsKey), polarList.toJson());

    block("Dodo Payments").connectButton()->click();
    auto* dodoSheet = qobject_cast<DodoConnectView*>(view().currentSheet());
    ASSERT_NE(dodoSheet, nullptr);
    EXPECT_EQ(dodoSheet->titleText(), QStringLiteral("Connect Dodo Payments"));
    dodoSheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));

    ProviderBlock& p = block("Polar");
    ASSERT_EQ(p.cards().size(), 1);
    action(*p.cards().at(0), QStringLiteral("Reconnect…"))->trigger();
    auto* reconnect = qobject_cast<PolarConnectView*>(view().currentSheet());
    ASSERT_NE(reconnect, nullptr);
    EXPECT_EQ(reconnect->titleText(), QStringLiteral("Reconnect Polar"));
    EXPECT_EQ(reconnect->nameField()->text(), QStringLiteral("Books"));
    reconnect->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));
    action(*block("Polar").cards().at(0), QStringLiteral("Settings…"))->trigger();
    auto* settings = qobject_cast<PolarConnectionSettingsView*>(view().currentSheet());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->subtitleLabel()->text(), QStringLiteral("Polar \u00B7 Sandbox"));
}

TEST_F(ConnectPageTest, StatusFollowsTheSyncAndAMessageWins)
{
    const StripeConnection shop = storeStripe(QStringLiteral("Shop"), true);
    // Charges answer 401 with an error body, so the next sync fails and leaves a message on the
    // connection.
    server.route("GET", "/v1/charges", FixtureServer::Response::withStatus(401, R"({"error":{"message":"bad"}})"));
    ConnectionCard* card = block("Stripe").cards().value(0);
    ASSERT_NE(card, nullptr);
    card->setDetailsExpanded(true);

    // A failing sync leaves a message: "Needs attention" in orange, message in red.
    action(*card, QStringLiteral("Sync now"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return card->statusText() == QStringLiteral("Needs attention"); }));
    EXPECT_EQ(card->statusColour(), AppTheme::attention());
    ASSERT_TRUE(card->messageText());
    // The card shows the same text the client keeps as that connection's status.
    EXPECT_EQ(*card->messageText(), stripe->statuses().value(shop.id));

    // A sync that hangs: still "Needs attention" (the message wins), Sync now off.
    FixtureServer::Response slow = FixtureServer::Response::json(emptyList("/v1/charges"));
    slow.delayMs = 400;
    server.route("GET", "/v1/charges", slow);
    server.route("GET", "/v1/refunds", FixtureServer::Response::json(emptyList("/v1/refunds")));
    server.route("GET", "/v1/subscriptions", FixtureServer::Response::json(emptyList("/v1/subscriptions")));
    action(*card, QStringLiteral("Sync now"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return stripe->syncing().contains(shop.id); }));
    EXPECT_EQ(card->statusText(), QStringLiteral("Needs attention"));
    EXPECT_FALSE(action(*card, QStringLiteral("Sync now"))->isEnabled());
    for (const char* other : { "Settings…", "Reconnect…", "Disconnect" })
        EXPECT_TRUE(action(*card, QString::fromUtf8(other))->isEnabled());

    // It ends well: the message goes, "Connected", and the details gain their rows.
    ASSERT_TRUE(waitUntil([&] { return !stripe->syncing().contains(shop.id); }));
    EXPECT_EQ(card->statusText(), QStringLiteral("Connected"));
    EXPECT_FALSE(card->messageText());
    ASSERT_TRUE(waitUntil([&] { return card->detailTexts().size() >= 3; }));
    const QStringList details = card->detailTexts();
    EXPECT_TRUE(details.at(0).startsWith(QStringLiteral("Last synced "))) << details.at(0).toStdString();
    EXPECT_TRUE(details.at(0).endsWith(QStringLiteral(" ago")));
    // The sync's empty snapshot reached the history: the block shows it.
    EXPECT_TRUE(details.contains(QStringLiteral("MRR · before tax")));
    EXPECT_TRUE(details.contains(QStringLiteral("No active subscriptions")));
    EXPECT_TRUE(card->detailsExpanded()); // refreshing kept the group open
}

// With no message on the connection, an in-flight sync reads "Syncing…" in the positive colour.
// The 300 ms delay on charges keeps it visible long enough to check, and afterwards it settles
// back to "Connected".
TEST_F(ConnectPageTest, WhileSyncingTheCardSaysSo)
{
    const StripeConnection shop = storeStripe(QStringLiteral("Shop"), false);
    FixtureServer::Response slow = FixtureServer::Response::json(emptyList("/v1/charges"));
    slow.delayMs = 300;
    serveEmptyStripe();
    server.route("GET", "/v1/charges", slow);
    ConnectionCard* card = block("Stripe").cards().value(0);
    ASSERT_NE(card, nullptr);
    action(*card, QStringLiteral("Sync now"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return stripe->syncing().contains(shop.id); }));
    EXPECT_EQ(card->statusText(), QStringLiteral("Syncing…"));
    EXPECT_EQ(card->statusColour(), AppTheme::positive());
    ASSERT_TRUE(waitUntil([&] { return card->statusText() == QStringLiteral("Connected"); }));
}

// A refused removal sets the page's payment-source error and shows it in an alert titled "Payment
// source". The alert's informative label is plain text, so the message is never read as rich text.
// The card stays, and pressing OK clears the error.
TEST_F(ConnectPageTest, ARefusedDisconnectShowsTheAlertAndKeepsTheCard)
{
    const StripeConnection shop = storeStripe(QStringLiteral("Shop"), true);
    keys->refuseRemove = true;
    ConnectionCard* card = block("Stripe").cards().value(0);
    ASSERT_NE(card, nullptr);
    action(*card, QStringLiteral("Disconnect"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return view().paymentSourceError().has_value(); }));
    EXPECT_EQ(*view().paymentSourceError(),
              QStringLiteral("The connection could not be removed from the system keyring."));
    auto* alert = qobject_cast<QMessageBox*>(view().paymentSourceAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Payment source"));
    EXPECT_EQ(alert->informativeText(), *view().paymentSourceError());
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(block("Stripe").cards().size(), 1);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(view().paymentSourceError());

    // Allowed: the card goes at once, without asking.
    keys->refuseRemove = false;
    action(*block("Stripe").cards().value(0), QStringLiteral("Disconnect"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return block("Stripe").cards().isEmpty(); }));
    EXPECT_FALSE(keys->items.contains(shop.id));
    EXPECT_TRUE(block("Stripe").emptyBlock()->isVisibleTo(&block("Stripe")));
    EXPECT_EQ(view().sidebarStatusText(), QStringLiteral("No services connected"));
}

// A name made only of spaces disables Save. "  Corner shop " is saved trimmed. The card shows the
// new name as soon as Save is clicked, before the sheet has finished closing.
TEST_F(ConnectPageTest, SettingsRenamesTheConnection)
{
    storeStripe(QStringLiteral("Shop"), true);
    ConnectionCard* card = block("Stripe").cards().value(0);
    ASSERT_NE(card, nullptr);
    action(*card, QStringLiteral("Settings…"))->trigger();
    auto* sheet = qobject_cast<StripeConnectionSettingsSheet*>(view().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Shop"));
    sheet->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->setText(QStringLiteral("  Corner shop "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    EXPECT_EQ(card->nameText(), QStringLiteral("Corner shop"));
    ASSERT_TRUE(waitUntil([&] { return view().currentSheet() == nullptr; }));
}

TEST_F(ConnectPageTest, RevenueBlockReadsTheHistorysSnapshot)
{
    // The snapshot is dated 90 s back. The revenue block lists a title, one line per currency in
    // code order, and an "As of" line. 90 s reads "1 min, 30 sec", and the prefix "1 min, 3" still
    // matches if a few seconds pass before the check.
    const StripeConnection shop = storeStripe(QStringLiteral("Shop"), true);
    services();
    SubscriptionCollection c;
    c.serviceID = shop.id;
    c.service = QStringLiteral("Shop");
    c.provider = QStringLiteral("Stripe");
    c.updatedAt = Clock::now().addSecs(-90);
    c.subscriptions = { sub("USD", "49"), sub("EUR", "9") };
    history->updateSubscriptions(c);
    ConnectionCard* card = block("Stripe").cards().value(0);
    ASSERT_NE(card, nullptr);
    card->setDetailsExpanded(true);
    QStringList texts = card->detailTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts.at(0), QStringLiteral("MRR · before tax"));
    EXPECT_EQ(texts.at(1), QStringLiteral("€9.00 / month"));
    EXPECT_EQ(texts.at(2), QStringLiteral("$49.00 / month"));
    EXPECT_TRUE(texts.at(3).startsWith(QStringLiteral("As of 1 min, 3"))) << texts.at(3).toStdString();

    // Privacy is read afresh when the page is built again.
    defaults->set(TilloryPreferences::privacyMode, true);
    view().sidebarRow(SettingsPage::general)->click();
    view().sidebarRow(SettingsPage::sources)->click();
    card = block("Stripe").cards().value(0);
    card->setDetailsExpanded(true);
    spin(30);
    texts = card->detailTexts();
    EXPECT_EQ(texts.at(1), QStringLiteral("EUR **.** / month"));
    EXPECT_EQ(texts.at(2), QStringLiteral("USD **.** / month"));
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    window->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/connect-details.png"));
}

// A saved list that cannot be read leaves the provider empty: the page says why,
// in red under that provider, until the user connects an account again.
TEST_F(ConnectPageTest, AnUnreadableSavedListIsExplainedUnderItsProvider)
{
    // Each case stores text that its provider cannot read as its connection list, under that
    // provider's key. The expected note names the provider twice.
    struct Case {
        const char* key;
        QByteArray stored;
        const char* provider;
        QString message;
    };
    const Case cases[] = {
        { "stripeConnections", "not json", "Stripe",
          QStringLiteral("Saved Stripe connections could not be read. They were kept aside; reconnect your Stripe "
                         "accounts.") },
        { "dodoConnections", R"([{"id":"A","name":"Shop","testMode":false}])", "Dodo Payments",
          QStringLiteral("Saved Dodo Payments connections could not be read. They were kept aside; reconnect your "
                         "Dodo Payments accounts.") },
        { "polarConnections", "[1]", "Polar",
          QStringLiteral("Saved Polar connections could not be read. They were kept aside; reconnect your Polar "
                         "accounts.") },
    };
    for (const Case& c : cases)
        defaults->setData(QString::fromLatin1(c.key), c.stored);

    // Only the texts the page shows count.
    const auto shownTexts = [](QWidget& root) {
        QStringList texts;
        for (QLabel* label : root.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&root) && !label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    };
    QDir().mkpath(QStringLiteral(TILLORY_SETTINGS_GALLERY));
    // Resetting the window makes page() build a new one, which reads the three unreadable lists.
    window.reset();
    page();
    window->grab().save(QStringLiteral(TILLORY_SETTINGS_GALLERY "/connect-unreadable-lists.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        ProviderBlock& b = block(c.provider);
        EXPECT_TRUE(b.cards().isEmpty());
        EXPECT_TRUE(b.emptyBlock()->isVisibleTo(&b));
        EXPECT_TRUE(shownTexts(b).contains(c.message)) << shownTexts(b).join(u'|').toStdString();

        // Drawn in red, as a connection's own problem is.
        QLabel* note = nullptr;
        for (QLabel* label : b.findChildren<QLabel*>()) {
            if (label->text() == c.message)
                note = label;
        }
        ASSERT_NE(note, nullptr);
        const QImage drawn = note->grab().toImage();
        // Counts clearly red pixels, with red above 150 and green and blue below 110. More than 20
        // of them means the note is drawn in red.
        int red = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                red += pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110;
            }
        }
        EXPECT_GT(red, 20);
    }

    // Connecting an account again answers the note.
    serveEmptyStripe();
    awaitTask(stripe->connect(QStringLiteral("Shop"), QStringLiteral("rk_test_key")));
    ASSERT_TRUE(waitUntil([&] { return block("Stripe").cards().size() == 1; }));
    EXPECT_FALSE(shownTexts(block("Stripe")).contains(cases[0].message));
    EXPECT_TRUE(shownTexts(block("Polar")).contains(cases[2].message));
}
