// The menus on a running delegate (a real X display under `make test`): the
// tray menu rebuilt from the services, the actions behind its items, the rules
// that enable them, the application menu on the settings window and the
// options the shell runs in-process.
#include "app/AppDelegate.h"
#include "app/AppMenu.h"
#include "app/AppStores.h"
#include "app/AppUpdates.h"
#include "app/AppWindows.h"
#include "app/CheckModes.h"
#include "app/MenuActions.h"
#include "app/StatusItem.h"
#include "app/StatusMenu.h"
#include "receipts/roll/ReceiptRoll.h"

#include "AwaitTask.h"
#include "FixtureServer.h"
#include "MenuTestSupport.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "net/Credentials.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using menutest::DialogAnswerer;
using menutest::dump;

// Separator placed between a tray row's label and its count, as in "Receipts > Stripe  ·  1";
// expected rows are built with it so the spacing is written once.
const QString dot = QStringLiteral("  \u00B7  ");

// Each test gets its own data folder and TMPDIR folder, cleared settings with the defaults
// registered again, and a delegate built by make(); TearDown destroys the delegate before it puts
// the environment back.
class MenuDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Menus, windows and focus are only exercised on the X platform; a skip in SetUp skips the
        // test body too.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        // Wipes whatever an earlier test stored under the Tillory organization and application
        // names before the defaults are registered again.
        QSettings(QStringLiteral("Tillory"), QStringLiteral("Tillory")).clear();
        TilloryPreferences::registerDefaults();
        // A temporary folder can fail to be created; stopping here keeps later paths from
        // resolving against an empty path.
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(temp.isValid());
        // Reports and check-launch histories land in a folder of this test.
        oldTemp = qgetenv("TMPDIR");
        // Reports and check-launch files written under TMPDIR then land in this test's folder; the
        // previous value is kept in oldTemp for TearDown.
        qputenv("TMPDIR", temp.path().toUtf8());
        // Sends Stripe traffic to the loopback address so no test reaches the real service. It is
        // set afresh in every SetUp, and the sync test replaces it with its own fixture server's
        // URL before make().
        qputenv("TILLORY_STRIPE_URL", "http://127.0.0.1:9");
    }

    void TearDown() override
    {
        // The delegate goes first, while TMPDIR still names the test's folder; flushing deferred
        // deletes then removes objects it scheduled with deleteLater, so none of them outlive the
        // test.
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("TMPDIR", oldTemp);
        // Only the updates test sets the web URL; unsetting it here keeps later tests from using a
        // fixture server that no longer exists.
        qunsetenv("TILLORY_WEB_URL");
    }

    // Builds a delegate over the test's data folder with the given arguments; the default is the
    // program name alone, a normal launch. Stripe keys come from the fixture's stripeKeys, so keys
    // stored earlier are found; the other credential stores start empty. A second call replaces
    // the previous delegate.
    AppDelegate& make(QStringList arguments = { QStringLiteral("tillory") })
    {
        AppDelegate::Environment env;
        env.dataFolder = data.path();
        env.arguments = arguments;
        env.stripeCredentials = stripeKeys;
        env.dodoCredentials = std::make_shared<MemoryCredentials>();
        env.polarCredentials = std::make_shared<MemoryCredentials>();
        env.analyticsCredentials = std::make_shared<MemoryCredentials>();
        delegate = std::make_unique<AppDelegate>(env);
        return *delegate;
    }

    // The process-wide preferences store; tests write to it directly, before or after make().
    static Defaults& defaults() { return Defaults::standard(); }

    // A Stripe connection made earlier, with its key at hand.
    StripeConnection storeStripeConnection()
    {
        // Stores one Stripe connection as a one-element JSON list under "stripeConnections" and
        // files its key in stripeKeys under the connection's id. Tests call it before make(), so
        // the delegate starts with the connection stored.
        StripeConnection connection = StripeConnection::make(QStringLiteral("Tiny Studio"), true,
                                                             QStringLiteral("acct_1"));
        JsonValue list = JsonValue::array();
        list.append(connection.toJson());
        defaults().setData(QStringLiteral("stripeConnections"), list.toJson());
        stripeKeys->items.insert(connection.id, QStringLiteral("rk_test_menus"));
        return connection;
    }

    // Records a one-item sale dated now, so it counts as a sale today, through the running
    // delegate's history; make() must come first. For example, record("ch_1") adds a €49 sale,
    // which the tray shows as "€49.00  ·  1 sales today". The total string must parse, since the
    // optional result is dereferenced.
    void record(const QString& number, const QString& currency = QStringLiteral("EUR"), const char* total = "49")
    {
        Order order;
        order.project = QStringLiteral("Tiny Studio");
        order.customer = QStringLiteral("ada@example.com");
        order.countryCode = QStringLiteral("SK");
        order.number = number;
        order.date = QDateTime::currentDateTimeUtc();
        order.provider = QStringLiteral("Stripe");
        order.items = { Order::Item { QStringLiteral("Studio Pro"), 1, *Decimal::fromString(total) } };
        order.motivation = QStringLiteral("Keep going.");
        order.currency = currency;
        order.paidTotal = *Decimal::fromString(total);
        order.serviceID = QStringLiteral("CONN");
        delegate->stores().history().record(order, false, QStringLiteral("stripe:test:") + number, false);
    }

    // Views in the roll's order, newest last; the pointers stay valid only while the roll still
    // holds their handles.
    std::vector<const ReceiptView*> receiptsOnRoll() const
    {
        std::vector<const ReceiptView*> views;
        for (const ReceiptHandle& handle : delegate->roll().receipts())
            views.push_back(handle.get());
        return views;
    }

    // Folder the delegate keeps its data in, given to it through the environment.
    QTemporaryDir data;
    // Folder TMPDIR points at during the test.
    QTemporaryDir temp;
    QByteArray oldTemp;
    // Shared with every delegate make() builds, so a key stored by storeStripeConnection() is
    // found at launch.
    std::shared_ptr<MemoryCredentials> stripeKeys = std::make_shared<MemoryCredentials>();
    std::unique_ptr<AppDelegate> delegate;
};

// MARK: The tray menu

TEST_F(MenuDelegateTest, TrayMenuIsRebuiltFromTheServicesEachTimeItOpens)
{
    // Stored before make(), so the tray has a Stripe row to count sales in.
    storeStripeConnection();
    AppDelegate& app = make();
    // Launch is finished before any sale is recorded, so the sales go into the running history.
    app.applicationDidFinishLaunching();
    record(QStringLiteral("ch_1"));

    QMenu* menu = app.statusItem().menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Tillory"));
    // Emitting aboutToShow stands in for the user opening the menu; the rows are rebuilt on it,
    // and must match a fresh build from the current state.
    Q_EMIT menu->aboutToShow();
    const QStringList first = dump(menu);
    EXPECT_EQ(first, dump(StatusMenu::build(app.menuActions().statusMenuState())));
    // One €49 sale today gives the header "€49.00  ·  1 sales today"; "[off]" marks a disabled
    // row.
    EXPECT_EQ(first.first(), QStringLiteral("\u20AC49.00  \u00B7  1 sales today [off]"));
    EXPECT_TRUE(first.contains(QStringLiteral("Receipts > Stripe") + dot + "1"));

    // Another sale: the next opening shows it; nothing piles up.
    record(QStringLiteral("ch_2"));
    Q_EMIT menu->aboutToShow();
    const QStringList second = dump(menu);
    // Same row count on the second opening: the rebuild replaces the rows rather than adding to
    // them.
    EXPECT_EQ(second.size(), first.size());
    EXPECT_TRUE(second.contains(QStringLiteral("Receipts > Stripe") + dot + "2"));
    EXPECT_TRUE(second.contains(QStringLiteral("Receipts > All Receipts") + dot + "2"));

    // Optional screenshot; the menu is popped up and given time to paint before it is grabbed,
    // then hidden again.
    if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty()) {
        menu->popup(QPoint(200, 100));
        QTest::qWait(300);
        menu->grab().save(QString::fromUtf8(folder) + QStringLiteral("/tray-menu.png"));
        menu->hide();
    }

    // "Print Last" reprints the newest sale.
    for (QAction* action : menu->actions()) {
        // Items are found by their text; triggering runs the same action a click would.
        if (action->text() == QLatin1String("Print Last"))
            action->trigger();
    }
    // ch_2 was recorded last, so the reprint is the newest sale and sits at the back of the roll.
    const auto receipts = receiptsOnRoll();
    ASSERT_FALSE(receipts.empty());
    EXPECT_EQ(receipts.back()->content().order.number, QStringLiteral("ch_2"));

    // Torn off, it can be undone from the menu.
    app.roll().dismissReceipt(const_cast<ReceiptView*>(receipts.back()), false);
    // The menu only changes when it opens, so it must be opened again to show the undo row.
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(dump(menu).contains(QStringLiteral("Undo Last Print")));
}

// MARK: Enabling rules

TEST_F(MenuDelegateTest, RulesForUndoCloseAllAndSyncAll)
{
    // The "--verify" prefix makes this a check launch, so the roll starts empty.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-nothing") }); // no welcome receipt
    app.applicationDidFinishLaunching();
    MenuActions& actions = app.menuActions();

    // Nothing on the roll, nothing queued: "Close all receipts" is off.
    ASSERT_TRUE(app.roll().receipts().empty());
    // The queue of held receipts must be empty too, since a held receipt alone enables "Close all
    // receipts".
    ASSERT_EQ(app.stores().notifications().pendingCount(), 0);
    // An empty object stands for an item with no parameter.
    EXPECT_FALSE(actions.validate(MenuAction::closeAllReceipts, {}));
    // One queued receipt (printing is paused) turns it on.
    defaults().set(TilloryPreferences::pauseReceipts, true);
    // With printing paused the summary is held in the queue instead of being printed, so the roll
    // stays empty while the rule turns on.
    app.stores().notifications().enqueue(ReceiptNotification::summary(SalesSummary::dummy(SummaryPeriod::daily)), true);
    EXPECT_EQ(app.stores().notifications().pendingCount(), 1);
    EXPECT_TRUE(actions.validate(MenuAction::closeAllReceipts, {}));
    app.roll().closeAllReceipts();
    // Closing all also empties the held queue.
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);
    // Pause is turned off so the receipts below are printed at once.
    defaults().set(TilloryPreferences::pauseReceipts, false);

    // Undo follows the dismissal stack.
    while (app.roll().canUndo())
        app.roll().undoDismissedReceipt();
    // After unwinding the undo stack, closing all leaves the roll empty for the single receipt
    // shown next.
    app.roll().closeAllReceipts();
    ASSERT_TRUE(app.roll().receipts().empty());
    // Puts one receipt on the roll for the dismissal below to act on.
    app.menuActions().showLatestReceipt(std::nullopt);
    // The stack is measured rather than assumed empty, because the close above may have added
    // entries; the dismissal must add exactly one.
    const size_t before = app.roll().dismissedReceipts().size();
    app.roll().dismissReceipt(app.roll().receipts().back().get(), false);
    EXPECT_EQ(app.roll().dismissedReceipts().size(), before + 1);
    EXPECT_TRUE(actions.validate(MenuAction::undoDismissedReceipt, {}));
    // Undoing through the menu action until the stack is empty must leave the item disabled.
    while (app.roll().canUndo())
        actions.perform(MenuAction::undoDismissedReceipt, {});
    EXPECT_FALSE(actions.validate(MenuAction::undoDismissedReceipt, {}));

    // Sync all needs a connection.
    EXPECT_FALSE(actions.validate(MenuAction::syncAllSources, {}));
    // Everything else is always on; a website report whose object is not a list is too.
    EXPECT_TRUE(actions.validate(MenuAction::printReceipt, {}));
    // A plain string is not a list, yet validation still enables the item; only perform rejects a
    // malformed object.
    EXPECT_TRUE(actions.validate(MenuAction::printAnalytics, QStringLiteral("A")));
    EXPECT_TRUE(
        actions.validate(MenuAction::printAnalytics, QStringList { QStringLiteral("A"), QStringLiteral("Today") }));
}

// Checks that "Sync all" starts a sync of the stored connection, is disabled while that sync runs
// and enabled again once it ends.
TEST_F(MenuDelegateTest, SyncAllSyncsEveryConnectionWithForceAndIsOffWhileItRuns)
{
    FixtureServer stripe;
    // Set before make(), so the delegate's Stripe client talks to the fixture server.
    qputenv("TILLORY_STRIPE_URL", stripe.baseUrl().toUtf8());
    const QByteArray empty = R"({"object":"list","data":[],"has_more":false})";
    FixtureServer::Response slow = FixtureServer::Response::json(empty);
    // Delaying the charges reply keeps the sync running long enough to see the item disabled.
    slow.delayMs = 200;
    // Every list endpoint answers an empty page with has_more false, so each sync finishes after
    // one request per endpoint.
    stripe.route("GET", "/v1/charges", slow);
    stripe.route("GET", "/v1/refunds", FixtureServer::Response::json(empty));
    stripe.route("GET", "/v1/subscriptions", FixtureServer::Response::json(empty));
    const StripeConnection connection = storeStripeConnection();

    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    MenuActions& actions = app.menuActions();
    // The poll loop's first sweep.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !stripe.requests().isEmpty() && app.stripe().syncing().isEmpty(); }, 15000));
    // With the first sweep done and nothing syncing, the stored connection is enough to enable the
    // item.
    EXPECT_TRUE(actions.validate(MenuAction::syncAllSources, {}));
    // Cleared so the charges check below counts only requests made by the action.
    stripe.clearRequests();

    actions.perform(MenuAction::syncAllSources, {});
    // Waiting for the connection's id in the syncing set proves the action started a sync; while
    // it is there the item must be disabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.stripe().syncing().contains(connection.id); }, 5000));
    EXPECT_FALSE(actions.validate(MenuAction::syncAllSources, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.stripe().syncing().isEmpty(); }, 15000));
    EXPECT_TRUE(actions.validate(MenuAction::syncAllSources, {}));
    EXPECT_FALSE(stripe.requests("/v1/charges").isEmpty());
    // An empty but successful sync leaves no status message behind.
    EXPECT_TRUE(app.stripe().statuses().isEmpty());
}

// MARK: Reports

TEST_F(MenuDelegateTest, PeriodReportsPrintEachSummaryOrSayThereIsNothing)
{
    // A check launch, so the roll holds only what the reports print.
    AppDelegate& app = make(
        { QStringLiteral("tillory"), QStringLiteral("--verify-nothing") }); // a check launch: no welcome
    app.applicationDidFinishLaunching();
    MenuActions& actions = app.menuActions();
    {
        // While the answerer lives it records each modal the code raises, so the alert's wording
        // can be checked.
        DialogAnswerer answerer;
        // No sales yet: "Weekly" raises one alert and prints nothing.
        actions.perform(MenuAction::printSummary, QStringLiteral("Weekly"));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("No sales in this period"));
        EXPECT_EQ(answerer.seen()[0].informativeText,
                  QStringLiteral("A report will appear once a connected payment source has synced a successful sale."));
    }
    EXPECT_TRUE(app.roll().receipts().empty());

    // Two sales of one service in two currencies: €49 and $30.
    record(QStringLiteral("ch_eur"));
    record(QStringLiteral("ch_usd"), QStringLiteral("USD"), "30");
    {
        DialogAnswerer answerer;
        // Objects of the wrong form do nothing.
        actions.perform(MenuAction::printSummary, QStringLiteral("daily"));
        actions.perform(MenuAction::printSummary, 7);
        actions.perform(MenuAction::printSummary, QStringList { QStringLiteral("Daily") });
        EXPECT_TRUE(app.roll().receipts().empty());
        actions.perform(MenuAction::printSummary, QStringLiteral("Daily"));
        // With sales in the period no alert appears.
        EXPECT_TRUE(answerer.seen().empty());
    }
    // One receipt per service and currency, at once.
    const auto receipts = receiptsOnRoll();
    // One service times two currencies gives two summary receipts.
    ASSERT_EQ(receipts.size(), 2u);
    QStringList currencies;
    for (const ReceiptView* view : receipts) {
        EXPECT_EQ(view->kind(), ReceiptContent::Kind::Summary);
        currencies << view->content().summary->currency;
    }
    // Sorted because the roll's order between currencies is not part of the rule.
    currencies.sort();
    EXPECT_EQ(currencies, (QStringList { QStringLiteral("EUR"), QStringLiteral("USD") }));
}

TEST_F(MenuDelegateTest, AWebsiteReportThatFailsIsToldInAnAlert)
{
    // A stored website whose credential the keyring does not hold.
    AnalyticsConnection site;
    site.id = QStringLiteral("SITE");
    site.propertyID = QStringLiteral("123");
    site.domain = QStringLiteral("tiny.studio");
    site.email = QStringLiteral("reporter@tiny.studio");
    // The site is stored, but make() gives the analytics credential store nothing, so fetching the
    // report fails.
    defaults().setData(GoogleAnalytics::connectionsKey, AnalyticsConnection::encodeList({ site }));
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-nothing") });
    app.applicationDidFinishLaunching();
    ASSERT_EQ(app.analytics().connections().size(), 1u);

    DialogAnswerer answerer;
    app.menuActions().perform(MenuAction::printAnalytics, QStringList { site.id, QStringLiteral("Today") });
    // The report runs asynchronously; the failure arrives as an alert, not as an exception from
    // perform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().empty(); }, 10000));
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Google Analytics"));
    EXPECT_EQ(answerer.seen()[0].informativeText, GoogleAnalytics::credentialsUnavailableMessage());
    // After the failure nothing is left busy and nothing is printed.
    EXPECT_TRUE(app.analytics().busy().isEmpty());
    EXPECT_TRUE(receiptsOnRoll().empty());
}

TEST_F(MenuDelegateTest, CustomPeriodDialogPicksTwoDays)
{
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-nothing") });
    app.applicationDidFinishLaunching();
    record(QStringLiteral("ch_1"));
    MenuActions& actions = app.menuActions();
    const QDate today = QDate::currentDate();

    // Cancel prints nothing.
    {
        DialogAnswerer answerer;
        QDate from, through;
        // The handler runs on the modal when it opens; this one reads the proposed range and
        // cancels.
        answerer.expect([&](QWidget* modal) {
            auto* dialog = qobject_cast<CustomPeriodDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            from = dialog->from();
            through = dialog->through();
            EXPECT_TRUE(dialog->fromEdit()->calendarPopup());
            dialog->reject();
        });
        actions.perform(MenuAction::chooseCustomReportPeriod, {});
        // Default range is seven days ending today: six days back through today, both included.
        EXPECT_EQ(from, today.addDays(-6));
        EXPECT_EQ(through, today);
        // Only the dialog was seen: cancelling raises no alert.
        EXPECT_EQ(answerer.seen().size(), 1u);
    }
    EXPECT_TRUE(app.roll().receipts().empty());

    // "Through" before "From": nothing between them.
    {
        DialogAnswerer answerer;
        answerer.expect([&](QWidget* modal) {
            // The first block already checked that the modal is a CustomPeriodDialog, so a plain
            // cast is used here.
            auto* dialog = static_cast<CustomPeriodDialog*>(modal);
            dialog->fromEdit()->setDate(today);
            dialog->throughEdit()->setDate(today.addDays(-1));
            dialog->findChild<QDialogButtonBox*>()->buttons().first()->click();
        });
        actions.perform(MenuAction::chooseCustomReportPeriod, {});
        // Two modals: the dialog, then the alert saying the range is empty.
        ASSERT_EQ(answerer.seen().size(), 2u);
        EXPECT_EQ(answerer.seen()[1].text, QStringLiteral("No sales in this period"));
        // The range is reversed, so even today's sale falls outside it.
        EXPECT_EQ(answerer.seen()[1].informativeText,
                  QStringLiteral("There are no synced sales between the selected dates."));
    }
    EXPECT_TRUE(app.roll().receipts().empty());

    // The same day in both covers that day.
    {
        DialogAnswerer answerer;
        answerer.expect([&](QWidget* modal) {
            auto* dialog = static_cast<CustomPeriodDialog*>(modal);
            dialog->fromEdit()->setDate(today);
            // From and through both today form a one-day range that holds ch_1, recorded moments
            // ago.
            dialog->throughEdit()->setDate(today);
            QPushButton* print = nullptr;
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                if (button->text() == QLatin1String("Print Report"))
                    print = static_cast<QPushButton*>(button);
            }
            ASSERT_NE(print, nullptr);
            // "Print Report" is the default button, so Return in the dialog prints.
            EXPECT_TRUE(print->isDefault());
            print->click();
        });
        actions.perform(MenuAction::chooseCustomReportPeriod, {});
        // Only the dialog appears; a successful report raises no alert.
        EXPECT_EQ(answerer.seen().size(), 1u);
    }
    const auto receipts = receiptsOnRoll();
    // One service and one currency give exactly one summary receipt.
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]->kind(), ReceiptContent::Kind::Summary);
}

TEST_F(MenuDelegateTest, ReceiptItemsAndPause)
{
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-nothing") });
    app.applicationDidFinishLaunching();
    record(QStringLiteral("ch_1"));
    MenuActions& actions = app.menuActions();

    // Nothing connected: a provider's row explains, the rest shows the empty state.
    {
        DialogAnswerer answerer;
        // A Stripe sale is in the history but no Stripe connection is stored, so the Stripe row
        // only explains.
        actions.perform(MenuAction::showLatestReceiptFromMenu, QStringLiteral("Stripe"));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("No receipt from Stripe yet"));
        EXPECT_EQ(answerer.seen()[0].informativeText,
                  QStringLiteral("A receipt from this payment source will appear after its first synced sale."));
    }
    EXPECT_TRUE(app.roll().receipts().empty());
    // A number names no provider, so the general path prints an empty-state receipt that is not
    // the first-launch welcome.
    actions.perform(MenuAction::showLatestReceiptFromMenu, 42); // no provider
    ASSERT_EQ(app.roll().receipts().size(), 1u);
    EXPECT_EQ(receiptsOnRoll()[0]->content().onboardingWelcome, std::optional<bool>(false));

    // "All Receipts" with receipts on the roll only brings the roll forward.
    actions.perform(MenuAction::openReceiptsFromMenu, {});
    // A receipt is already on the roll, so the roll is only brought forward and the count stays
    // one.
    EXPECT_EQ(app.roll().receipts().size(), 1u);
    app.roll().closeAllReceipts();
    // With the roll empty, the same item prints one receipt again.
    actions.perform(MenuAction::openReceiptsFromMenu, {});
    EXPECT_EQ(app.roll().receipts().size(), 1u);

    // Website reports with malformed objects do nothing.
    for (const QVariant& object :
         { QVariant(QStringList { QStringLiteral("A") }),
           QVariant(QStringList { QStringLiteral("A"), QStringLiteral("Tomorrow") }),
           QVariant(QStringList { QStringLiteral("A"), QStringLiteral("Today"), QStringLiteral("x") }),
           QVariant(QStringLiteral("A")) })
        actions.perform(MenuAction::printAnalytics, object);
    // A single element, an unknown period "Tomorrow", a third element and a plain string each
    // start no report, so nothing is busy.
    EXPECT_TRUE(app.analytics().busy().isEmpty());

    // Pausing holds the queue; resuming releases it at once.
    actions.toggleReceiptPause();
    // The pause is kept in preferences, where the notification queue reads it.
    EXPECT_TRUE(defaults().boolean(TilloryPreferences::pauseReceipts));
    // The roll is cleared so the released receipt is the only one counted afterwards.
    app.roll().closeAllReceipts();
    app.stores().notifications().enqueue(ReceiptNotification::summary(SalesSummary::dummy(SummaryPeriod::daily)), true);
    EXPECT_EQ(app.stores().notifications().pendingCount(), 1);
    // Resuming empties the queue onto the roll at once: pending 1 becomes 0 and the roll gets 1.
    actions.toggleReceiptPause();
    EXPECT_FALSE(defaults().boolean(TilloryPreferences::pauseReceipts));
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);
    EXPECT_EQ(app.roll().receipts().size(), 1u);
}

// MARK: Settings entry points and the update action

TEST_F(MenuDelegateTest, CheckForUpdatesOpensTheUpdatesPageAndChecks)
{
    FixtureServer web;
    // The feed announces the installed build itself, so the check finds nothing newer and reports
    // being up to date.
    web.route(
        "GET", "/releases/latest.json",
        FixtureServer::Response::json(
            QStringLiteral(
                R"({"version":"1.0.0","build":%1,"downloadURL":"https://%2/downloads/Tillory-1.0.0.zip","minimumSystemVersion":"13.0","notes":"n"})")
                .arg(AppUpdates::installedBuild())
                .arg(AppUpdates::productHost())
                .toUtf8()));
    // Set before make(); TearDown unsets it.
    qputenv("TILLORY_WEB_URL", web.baseUrl().toUtf8());
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // Each request for a settings page is recorded with the page as its first argument.
    QSignalSpy pages(&app.windows(), &AppWindows::settingsPageRequested);

    // One action shows the settings window, asks for the updates page and starts a check.
    app.menuActions().perform(MenuAction::checkForUpdates, {});
    ASSERT_NE(app.windows().settingsWindow(), nullptr);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0][0].value<SettingsPage>(), SettingsPage::updates);
    // The check runs asynchronously; the message is only final once busy clears.
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppUpdates::shared().busy(); }, 15000));
    EXPECT_EQ(AppUpdates::shared().message(),
              QStringLiteral("You\u2019re up to date. Tillory ") + AppUpdates::installedVersion()
                  + QStringLiteral("."));
    // Exactly one request: the check started by the action.
    EXPECT_EQ(web.requests().size(), 1);

    // The other entry points and their pages.
    const std::pair<MenuAction, SettingsPage> entries[] = {
        { MenuAction::showConnectSettings, SettingsPage::sources },
        { MenuAction::showAnalyticsSettings, SettingsPage::sources },
        { MenuAction::showMilestoneSettings, SettingsPage::summaries },
    };
    // Each entry point asks for exactly one page; connect and website settings both land on
    // sources.
    for (const auto& [action, page] : entries) {
        pages.clear();
        app.menuActions().perform(action, {});
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0][0].value<SettingsPage>(), page);
    }
    pages.clear();
    // The plain settings item shows the window without asking for any page.
    app.menuActions().perform(MenuAction::showSettings, {});
    EXPECT_TRUE(pages.isEmpty());
}

// MARK: Application menu

TEST_F(MenuDelegateTest, SettingsWindowCarriesTheApplicationMenu)
{
    // A check launch, so the roll starts empty and the receipt items start disabled.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-nothing") });
    app.applicationDidFinishLaunching();
    ASSERT_NE(app.appMenu(), nullptr);
    // Showing settings creates the window with the application menu bar attached.
    app.windows().showSettings();
    QWidget* window = app.windows().settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (QAction* action : bar->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList { QStringLiteral("Tillory"), QStringLiteral("Edit") }));
    QMenu* tillory = bar->actions().at(0)->menu();
    // Enabled states are refreshed when the menu opens; with an empty roll, undo and close all are
    // off.
    Q_EMIT tillory->aboutToShow();
    EXPECT_EQ(dump(tillory),
              (QStringList { QStringLiteral("Tillory Settings\u2026"), QStringLiteral("Print last receipt"),
                             QStringLiteral("Undo dismiss receipt [off]"), QStringLiteral("Close all receipts [off]"),
                             QStringLiteral("Website summary\u2026"), QStringLiteral("Check for updates\u2026"),
                             QStringLiteral("-"), QStringLiteral("Quit Tillory") }));
    EXPECT_EQ(dump(bar->actions().at(1)->menu()),
              (QStringList { QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("-"), QStringLiteral("Cut"),
                             QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Select All") }));
    if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty())
        window->grab().save(QString::fromUtf8(folder) + QStringLiteral("/settings-with-menu.png"));
    // Showing the window again adds no second bar.
    app.windows().showSettings();
    // The bar is attached once per window, however often it is shown.
    EXPECT_EQ(window->findChildren<QMenuBar*>().size(), 1);

    // Ctrl+N prints the last receipt from the window, with the menu closed.
    window->activateWindow();
    // Keyboard shortcuts need the window focused; some displays never give focus, and the test
    // stops there.
    if (!QTest::qWaitForWindowActive(window, 3000))
        GTEST_SKIP() << "the display gives no window the focus";
    ASSERT_TRUE(app.roll().receipts().empty());
    // Ctrl+N prints the last receipt with the menu closed; with no sale it is the empty-state
    // receipt.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(app.roll().receipts().size(), 1u);
    // With a receipt on the roll, "Close all receipts" is on; after a tear-off, undo too.
    Q_EMIT tillory->aboutToShow();
    // Read after the menu opened again, now with one receipt on the roll.
    EXPECT_TRUE(app.appMenu()->command(MenuAction::closeAllReceipts)->isEnabled());
    app.roll().dismissReceipt(app.roll().receipts().back().get(), false);
    // No opening happens between the dismissal and this check, so the command follows the roll
    // directly.
    EXPECT_TRUE(app.appMenu()->command(MenuAction::undoDismissedReceipt)->isEnabled());
    app.appMenu()->command(MenuAction::undoDismissedReceipt)->trigger();
    EXPECT_EQ(app.roll().receipts().size(), 1u);
    // The one undo emptied the stack, so the command is off again.
    EXPECT_FALSE(app.appMenu()->command(MenuAction::undoDismissedReceipt)->isEnabled());
}

// MARK: Options run in-process

TEST_F(MenuDelegateTest, PreviewOptionsPutTheirReceiptsOnTheRollInOrder)
{
    // Options given as milestone, sale, onboarding; the roll below holds onboarding, sale,
    // milestone, so the order is the app's, not the arguments'.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--preview-milestone"),
                              QStringLiteral("--preview"), QStringLiteral("--preview-onboarding") });
    app.applicationDidFinishLaunching();
    const auto receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_EQ(receipts[0]->content().onboardingWelcome, std::optional<bool>(true));
    EXPECT_EQ(receipts[1]->kind(), ReceiptContent::Kind::Sale);
    EXPECT_EQ(receipts[1]->content().order.provider, QStringLiteral("Stripe"));
    EXPECT_EQ(receipts[2]->kind(), ReceiptContent::Kind::Milestone);
    EXPECT_EQ(receipts[2]->content().milestone->title, QStringLiteral("10 SALES"));
    EXPECT_EQ(receipts[2]->content().milestone->detail, QStringLiteral("Ten reasons to keep building."));
    // The milestone preview also writes an image under TMPDIR, which here is the test's folder.
    const QImage image(temp.filePath(CheckModes::milestonePreviewImage));
    EXPECT_FALSE(image.isNull());
}

TEST_F(MenuDelegateTest, SettingsOptionOpensTheWindowInANormalLaunch)
{
    // "--settings" is not a check option, so this stays a normal launch.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--settings") });
    EXPECT_FALSE(app.isCheckMode());
    app.applicationDidFinishLaunching();
    ASSERT_NE(app.windows().settingsWindow(), nullptr);
    // The window is visible right after launch, without any menu action.
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
    // A normal launch: the scheduler starts once the history has loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.summaryScheduler() != nullptr; }, 15000));
}

} // namespace
