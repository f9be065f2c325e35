// The running application on a real X display (Xvfb and a private keyring under
// `make test`): start-up, the wiring of the sources and one sale from a local
// Stripe server to a receipt on the roll.
#include "app/AppDelegate.h"
#include "app/AppStores.h"
#include "app/AppWindows.h"
#include "app/MenuActions.h"
#include "app/SourceWiring.h"
#include "app/StatusItem.h"
#include "receipts/roll/ReceiptRoll.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"
#include "editor/PostEditorView.h"
#include "editor/PostEditorWindow.h"
#include "editor/PostReceiptContent.h"
#include "ledger/HistoryStorage.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryScheduler.h"
#include "net/KeychainCredentials.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "platform/Autostart.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptSound.h"
#include "receipts/roll/RollViews.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// Spins the Qt event loop through QTest::qWaitFor, so timers, network replies and posted events
// keep running while the condition is polled. It returns true as soon as the condition holds, or
// false once timeoutMs runs out. The 15 second default leaves room for several Stripe poll passes
// against the local server.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A file that cannot be opened reads as an empty byte array, so a missing file and an empty file
// compare the same in the assertions below.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `folder`, relative, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Only files are listed, hidden ones included, so an empty directory does not count but a
    // dotfile does.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Sorting makes two listings comparable with ==, whatever order the iterator walks the folders
    // in.
    files.sort();
    return files;
}

// Each test gets a fresh temporary data folder, cleared preferences and in-memory stores for every
// credential except Stripe's. At most one AppDelegate is alive at a time, built by make() and torn
// down in TearDown().
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any other Qt platform plugin, offscreen for example, skips the whole test before any
        // preferences are touched.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        // Every test starts from empty preferences in this binary's own config folder.
        QSettings(QStringLiteral("Tillory"), QStringLiteral("Tillory")).clear();
        // Registered again after the clear, so every preference the delegate reads starts at its
        // built-in default.
        TilloryPreferences::registerDefaults();
        // If the temporary folder could not be created the test stops here, before anything is
        // written.
        ASSERT_TRUE(data.isValid());
        // Nothing here may reach the real services.
        qputenv("TILLORY_STRIPE_URL", "http://127.0.0.1:9");
    }

    void TearDown() override
    {
        // The delegate is destroyed first, so the windows and receipts it schedules for deletion
        // are among the deferred deletes flushed on the next line. Without that flush they would
        // outlive the test and could still be on screen when the next test builds its own
        // delegate.
        delegate.reset();
        // Windows and receipts are deleted later by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // All four credential stores are injected. Dodo, Polar and analytics always get empty
    // in-memory stores, while Stripe takes the fixture's stripeKeys member. A test can set that
    // member to null first and leave the delegate its own keyring store.
    AppDelegate::Environment environment(QStringList arguments = { QStringLiteral("tillory") })
    {
        AppDelegate::Environment env;
        env.dataFolder = data.path();
        env.arguments = arguments;
        env.stripeCredentials = stripeKeys;
        env.dodoCredentials = std::make_shared<MemoryCredentials>();
        env.polarCredentials = std::make_shared<MemoryCredentials>();
        env.analyticsCredentials = std::make_shared<MemoryCredentials>();
        return env;
    }

    // Building the new delegate before assigning it destroys any previous one only after the new
    // one exists. Tests that need the old one gone first call delegate.reset() themselves. The
    // returned reference stays valid until the next make() or reset().
    AppDelegate& make(QStringList arguments = { QStringLiteral("tillory") })
    {
        delegate = std::make_unique<AppDelegate>(environment(std::move(arguments)));
        return *delegate;
    }

    // The delegate reads this shared store, and SetUp clears it, so tests write their preferences
    // here before calling make().
    static Defaults& defaults() { return Defaults::standard(); }

    // A one-line order whose single item costs the given total at quantity 1, with paidTotal equal
    // to that total. The result of fromString is dereferenced without a check, so total must be a
    // number it can parse. The date is the current UTC time, so orders built in one test sort by
    // call order.
    static Order order(const QString& number, const char* total = "49")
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
        order.currency = QStringLiteral("EUR");
        order.paidTotal = *Decimal::fromString(total);
        order.serviceID = QStringLiteral("CONN");
        return order;
    }

    // The raw pointers come straight from the roll's handles. They stay valid only while the roll
    // keeps those receipts, so callers fetch them again after anything that may print or remove
    // one.
    std::vector<const ReceiptView*> receiptsOnRoll() const
    {
        std::vector<const ReceiptView*> views;
        for (const ReceiptHandle& handle : delegate->roll().receipts())
            views.push_back(handle.get());
        return views;
    }

    // Removed with the fixture. Each test's history and queue files live here.
    QTemporaryDir data;
    // Replaced by nullptr in the end-to-end test, so the delegate falls back to its own keyring
    // store there.
    std::shared_ptr<Credentials> stripeKeys = std::make_shared<MemoryCredentials>();
    std::unique_ptr<AppDelegate> delegate;
};

// MARK: One sale, end to end

JsonValue charge(const QString& id, qint64 created, qint64 amount, const QString& email, const QString& description)
{
    // Builds one Stripe-style charge. Amounts are in minor units, so 4900 later shows as 49.00 and
    // 1900 is refunded as -19. The only email is in billing_details, and the refund test expects
    // it back as the customer.
    JsonValue address = JsonObjectWriter().set(QStringLiteral("country"), "SK").take();
    JsonValue billing
        = JsonObjectWriter().set(QStringLiteral("email"), email).set(QStringLiteral("address"), address).take();
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("object"), "charge")
        .set(QStringLiteral("created"), JsonValue(std::int64_t(created)))
        .set(QStringLiteral("amount"), JsonValue(std::int64_t(amount)))
        .set(QStringLiteral("amount_captured"), JsonValue(std::int64_t(amount)))
        .set(QStringLiteral("currency"), "eur")
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("paid"), true)
        .set(QStringLiteral("captured"), true)
        .set(QStringLiteral("livemode"), false)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("billing_details"), billing)
        .set(QStringLiteral("customer"), nullptr)
        .set(QStringLiteral("invoice"), nullptr)
        .set(QStringLiteral("payment_intent"), nullptr)
        .take();
}

// The refund names its charge by id. The importer must match that id to a recorded sale to find
// the customer and project.
JsonValue refund(const QString& id, const QString& chargeID, qint64 created, qint64 amount)
{
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("object"), "refund")
        .set(QStringLiteral("charge"), chargeID)
        .set(QStringLiteral("created"), JsonValue(std::int64_t(created)))
        .set(QStringLiteral("amount"), JsonValue(std::int64_t(amount)))
        .set(QStringLiteral("currency"), "eur")
        .set(QStringLiteral("status"), "succeeded")
        .take();
}

// Wraps the records in a list object with has_more false, which marks the response as the last
// page.
QByteArray page(const std::vector<JsonValue>& records)
{
    return JsonObjectWriter()
        .set(QStringLiteral("object"), "list")
        .set(QStringLiteral("data"), JsonValue(JsonValue::Array(records)))
        .set(QStringLiteral("has_more"), false)
        .take()
        .toJson();
}

TEST_F(DelegateTest, StripeSaleTravelsFromTheServiceToTheRoll)
{
    FixtureServer stripe;
    // Overrides the unreachable address set in SetUp. This must happen before make(), when the
    // delegate builds its Stripe client.
    qputenv("TILLORY_STRIPE_URL", stripe.baseUrl().toUtf8());
    // The old charge is dated 2 × 86400 = 172,800 seconds ago, two days back and inside the 30-day
    // window of the first sync.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<JsonValue> charges { charge(QStringLiteral("ch_old"), now - 2 * 86400, 1900,
                                            QStringLiteral("old@example.com"), QStringLiteral("Builder Monthly")) };
    std::vector<JsonValue> refunds;
    // Both handlers capture the vectors by reference, so charges and refunds pushed later in the
    // test appear in the next poll's responses without new routes.
    stripe.route("GET", "/v1/charges",
                 [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(charges)); });
    stripe.route("GET", "/v1/refunds",
                 [&](const FixtureServer::Request&) { return FixtureServer::Response::json(page(refunds)); });
    // The subscriptions route serves one fixed empty page for the whole test.
    stripe.route("GET", "/v1/subscriptions", FixtureServer::Response::json(page({})));
    // Serves the single old charge by id. The refund added later refers to ch_old, and its
    // customer and amounts come from that charge.
    stripe.route("GET", "/v1/charges/ch_old", [&](const FixtureServer::Request&) {
        return FixtureServer::Response::json(charges.front().toJson());
    });

    // A connection made earlier, its key in the keyring.
    StripeConnection connection = StripeConnection::make(QStringLiteral("Tiny Studio"), true, QStringLiteral("acct_1"));
    JsonValue list = JsonValue::array();
    list.append(connection.toJson());
    // Stored as a JSON list under the key the delegate reads at launch, so the connection exists
    // before the first sync.
    defaults().setData(QStringLiteral("stripeConnections"), list.toJson());
    KeychainCredentials keyring(QString::fromLatin1(StripePayments::keyringService));
    // Written to the real keyring under the connection's id, which is why the test removes it
    // again at its end.
    awaitTask(keyring.save(QStringLiteral("rk_test_endtoend"), connection.id));
    stripeKeys = nullptr; // the delegate's own keyring store

    AppDelegate& app = make();
    // Set before launch, so each later pass comes about every 300 ms and the waits below finish
    // well inside their timeout.
    app.stripe().setPollInterval(300ms);
    app.applicationDidFinishLaunching();

    // The first sync imports the last 30 days silently.
    ASSERT_TRUE(waitUntil([&] {
        const StripeConnection* c = app.stripe().connection(connection.id);
        return c && c->lastSync.has_value();
    }));
    // If the check fails, the streamed message shows the first status text.
    EXPECT_TRUE(app.stripe().statuses().isEmpty()) << app.stripe().statuses().first().toStdString();
    // History keys are built as provider, a mode segment and the charge id, here
    // "stripe:test:ch_old".
    EXPECT_TRUE(app.stores().history().hasImported(QStringLiteral("stripe:test:ch_old")));
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);
    // The old charge was recorded, but the silent first import neither queued nor printed a
    // receipt for it.
    EXPECT_TRUE(app.roll().receipts().empty());
    // A connection exists, so no welcome receipt either; every request carried the key.
    for (const FixtureServer::Request& request : stripe.requests())
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer rk_test_endtoend"));

    // A new sale shows up on the next pass and prints.
    charges.push_back(charge(QStringLiteral("ch_new"), now + 5, 4900, QStringLiteral("ada@example.com"),
                             QStringLiteral("Studio Pro")));
    const ReceiptView* printed = nullptr;
    // Every poll walks the whole roll and keeps the last matching receipt, so a receipt printed
    // between polls is still found.
    ASSERT_TRUE(waitUntil([&] {
        for (const ReceiptView* view : receiptsOnRoll()) {
            if (view->kind() == ReceiptContent::Kind::Sale && view->content().order.number == QLatin1String("ch_new"))
                printed = view;
        }
        return printed != nullptr;
    }));
    const Order& order = printed->content().order;
    EXPECT_EQ(order.project, QStringLiteral("Tiny Studio"));
    EXPECT_EQ(order.customer, QStringLiteral("ada@example.com"));
    EXPECT_EQ(order.countryCode, QStringLiteral("SK"));
    // The printed provider is the service name, a middle dot, then "Test", not the plain provider
    // of the stored order.
    EXPECT_EQ(order.provider, QStringLiteral("Stripe \u00B7 Test"));
    EXPECT_EQ(order.currency, QStringLiteral("EUR"));
    // 4900 minor units in the charge become the two-decimal total 49.00.
    EXPECT_EQ(order.paidTotal, std::optional<Decimal>(*Decimal::fromString("49.00")));
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].name, QStringLiteral("Studio Pro"));
    EXPECT_FALSE(order.isRefund);
    ASSERT_NE(app.roll().receiptPanel(), nullptr);
    // Printing a receipt shows the roll's receipt panel.
    EXPECT_TRUE(app.roll().receiptPanel()->isVisible());

    // The history file holds the sale; the queue file holds nothing any more.
    const QByteArray historyFile = readAll(data.filePath(HistoryStorage::mainFileName));
    EXPECT_TRUE(historyFile.contains("stripe:test:ch_new"));
    EXPECT_TRUE(historyFile.contains("stripe:test:ch_old"));
    const QByteArray queueFile = readAll(data.filePath(QStringLiteral("pending-receipts.json")));
    // The queue file still exists, but it was written again after delivery with no entries left.
    ASSERT_FALSE(queueFile.isEmpty());
    EXPECT_TRUE(PendingSnapshot::decode(queueFile).notifications.empty());
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);

    // A refund of the older sale prints as a refund receipt with negative amounts.
    refunds.push_back(refund(QStringLiteral("re_1"), QStringLiteral("ch_old"), now + 6, 1900));
    const ReceiptView* refunded = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (const ReceiptView* view : receiptsOnRoll()) {
            // A refund prints with the same kind as a sale and is told apart only by the order's
            // isRefund flag.
            if (view->kind() == ReceiptContent::Kind::Sale && view->content().order.isRefund)
                refunded = view;
        }
        return refunded != nullptr;
    }));
    const Order& refundOrder = refunded->content().order;
    // Refund numbers follow the same pattern as sale keys, with "refund:" and the refund id after
    // the mode.
    EXPECT_EQ(refundOrder.number, QStringLiteral("stripe:test:refund:re_1"));
    // The customer comes from the refunded charge's billing email, not from anything in the refund
    // record.
    EXPECT_EQ(refundOrder.customer, QStringLiteral("old@example.com"));
    EXPECT_EQ(refundOrder.paidTotal, std::optional<Decimal>(*Decimal::fromString("-19")));
    EXPECT_EQ(refundOrder.items.at(0).name, QStringLiteral("Refund"));
    EXPECT_TRUE(app.stores().history().hasRefund(QStringLiteral("stripe:test:refund:re_1")));

    // Clears the keyring entry saved at the start, so later runs do not find a stale key.
    awaitTask(keyring.remove(connection.id));
}

// MARK: Start-up

TEST_F(DelegateTest, FirstLaunchWelcomesThenLaterLaunchesShowTheEmptyState)
{
    {
        // First launch with empty preferences: exactly one receipt, the welcome, and the seen flag
        // stored as true.
        AppDelegate& app = make();
        app.applicationDidFinishLaunching();
        const auto receipts = receiptsOnRoll();
        ASSERT_EQ(receipts.size(), 1u);
        EXPECT_EQ(receipts[0]->content().onboardingWelcome, std::optional<bool>(true));
        EXPECT_TRUE(defaults().boolean(TilloryPreferences::hasSeenWelcomeReceipt));
    }
    // The first delegate is destroyed before the second is built, so the two never exist side by
    // side. The preferences, including the seen flag, carry over.
    delegate.reset();
    AppDelegate& app = make();
    // On a later launch the single receipt is the empty state. It is not connected, because no
    // connection was stored, and it carries no error.
    app.applicationDidFinishLaunching();
    const auto receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]->content().onboardingWelcome, std::optional<bool>(false));
    EXPECT_FALSE(receipts[0]->content().emptyConnected);
    EXPECT_FALSE(receipts[0]->content().emptyError.has_value());
}

TEST_F(DelegateTest, LaunchMigratesPlaceholderNamesAndStartsTheLoginItemAndScheduler)
{
    // Both names are set to values the launch replaces with the built-in names checked just below.
    defaults().set(TilloryPreferences::productName, QStringLiteral("Pro plan \u00B7 monthly"));
    defaults().set(TilloryPreferences::projectName, QStringLiteral("My SaaS"));
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    EXPECT_EQ(defaults().string(TilloryPreferences::productName),
              std::optional<QString>(QStringLiteral("Tillory Pro")));
    EXPECT_EQ(defaults().string(TilloryPreferences::projectName), std::optional<QString>(QStringLiteral("Tillory")));
    // The scheduler and the sources start once the history has loaded.
    EXPECT_TRUE(waitUntil([&] { return app.summaryScheduler() != nullptr; }));
    // Each source callback is an empty std::function until the wiring installs it, so bool() tells
    // whether the wiring ran.
    EXPECT_TRUE(bool(app.stripe().receive));
    EXPECT_TRUE(bool(app.polar().receiveRefund));
    EXPECT_TRUE(bool(app.analytics().deliver));
    EXPECT_TRUE(app.stores().notifications().refreshTimerRunning());
    // The queue is kept in the fixture's data folder, next to the history file.
    EXPECT_EQ(app.stores().notifications().storagePath(),
              std::optional<QString>(data.filePath(QStringLiteral("pending-receipts.json"))));
    EXPECT_EQ(app.stores().history().directory(), data.path());
    // Launch at login is on by default: the autostart entry exists.
    EXPECT_TRUE(QFile::exists(Autostart::defaultEntryPath()));
}

TEST_F(DelegateTest, CheckLaunchLeavesTheUsersFilesAlone)
{
    // Writes a valid but empty version-2 history, so the check launch has a real user file it
    // could touch.
    QDir().mkpath(data.path());
    QFile history(data.filePath(HistoryStorage::mainFileName));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(R"({"version":2,"sales":[],"delivered":[],"refunds":[],"subscriptionCollections":[]})");
    history.close();
    // Both the file list and the history bytes are captured before launch and compared after the
    // check-mode record below.
    const QStringList before = filesBelow(data.path());
    const QByteArray historyBefore = readAll(data.filePath(HistoryStorage::mainFileName));

    // The --preview-onboarding argument puts the delegate in check mode.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--preview-onboarding") });
    ASSERT_TRUE(app.isCheckMode());
    app.applicationDidFinishLaunching();

    // The history lives in the temp folder under its own throw-away suite.
    const QString folder = app.stores().history().directory();
    // The throw-away folder is named with a fixed prefix and an uppercase UUID, so each check
    // launch gets a folder of its own.
    const QRegularExpression suite(
        QStringLiteral("^Tillory\\.Diagnostics\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // The folder sits directly inside Paths::tempFolder(), not inside the fixture's data folder.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(Paths::tempFolder()).absoluteFilePath());
    EXPECT_TRUE(suite.match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
    // The history also uses a separate Defaults instance, so its preferences never touch the
    // shared store.
    EXPECT_NE(&app.stores().history().defaults(), &Defaults::standard());
    // The queue lives in memory without timers; nothing was started.
    EXPECT_FALSE(app.stores().notifications().storagePath().has_value());
    EXPECT_FALSE(app.stores().notifications().refreshTimerRunning());
    EXPECT_EQ(app.summaryScheduler(), nullptr);
    EXPECT_FALSE(bool(app.stripe().receive));
    EXPECT_FALSE(app.stripe().isPolling());
    // Only the analytics callback is installed in check mode. Stripe has neither a receive
    // callback nor polling.
    EXPECT_TRUE(bool(app.analytics().deliver));

    // "--preview-onboarding" shows the welcome without marking it seen.
    const auto receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]->content().onboardingWelcome, std::optional<bool>(true));
    // isStored is stricter than reading false: the key must never have been written at all.
    EXPECT_FALSE(defaults().isStored(TilloryPreferences::hasSeenWelcomeReceipt));

    // A sale recorded in a check launch goes to the throw-away history only.
    app.stores().history().record(order(QStringLiteral("check-1")), false, QStringLiteral("check:1"), false);
    // Recording does write a history file, but only in the throw-away folder.
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + HistoryStorage::mainFileName));
    EXPECT_EQ(filesBelow(data.path()), before);
    EXPECT_EQ(readAll(data.filePath(HistoryStorage::mainFileName)), historyBefore);
    // Destroys the delegate before deleting the throw-away folder. That folder is outside the
    // fixture's temporary folder and would otherwise be left behind.
    delegate.reset();
    QDir(folder).removeRecursively();
}

TEST_F(DelegateTest, WithoutATrayTheSettingsWindowIsTheWayIn)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // The icon, its tooltip and its picture are checked before the tray skip, so they hold on
    // every display.
    ASSERT_NE(app.statusItem().icon(), nullptr);
    EXPECT_EQ(app.statusItem().icon()->toolTip(), QStringLiteral("Tillory \u00B7 click to open menu"));
    EXPECT_FALSE(app.statusItem().icon()->icon().isNull());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this display has a tray";
    // Without a tray the icon cannot be reached, so launch opens the settings window instead.
    EXPECT_FALSE(app.statusItem().isReachable());
    SettingsWindow* window = app.windows().settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tillory Settings"));
    // 820 x 640 of content, below the application menu's bar.
    ASSERT_NE(window->view(), nullptr);
    // The check is on the content view's size, not the window's, since the frame and menu bar add
    // to the window.
    EXPECT_EQ(window->view()->size(), QSize(820, 640));
    // A window the user can find again in the taskbar.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Tool));

    // Reopening reuses the one window.
    EXPECT_TRUE(app.applicationShouldHandleReopen());
    EXPECT_EQ(app.windows().settingsWindow(), window);
}

TEST_F(DelegateTest, StatusMenuIsRebuiltEachTimeItOpens)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // The menu object stays the same across openings, and only its actions are rebuilt.
    QMenu* menu = app.statusItem().menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Tillory"));
    QStringList first;
    for (int opening = 0; opening < 2; ++opening) {
        // aboutToShow is emitted by hand, as a real click on the tray icon would emit it, which
        // triggers the rebuild.
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (opening == 0)
            first = titles;
        // Rebuilt, not added to.
        EXPECT_EQ(titles, first);
    }
    EXPECT_EQ(first.last(), QStringLiteral("Quit Tillory"));
    // "Print Last" with nothing recorded prints the empty state.
    const size_t before = app.roll().receipts().size();
    // Triggers every action titled "Print Last". The test expects exactly one such action and one
    // new receipt.
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Print Last"))
            action->trigger();
    }
    EXPECT_EQ(app.roll().receipts().size(), before + 1);
}

TEST_F(DelegateTest, HiddenIconMakesARegularApplicationWithItsSettingsOpen)
{
    // Set before make(), so the very first launch runs with the icon hidden.
    defaults().set(TilloryPreferences::showInMenuBar, false);
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // With no icon, the app runs as a regular application, so the settings window is how the user
    // gets in.
    EXPECT_EQ(app.windows().activationPolicy(), AppWindows::ActivationPolicy::regular);
    EXPECT_FALSE(app.statusItem().icon()->isVisible());
    ASSERT_NE(app.windows().settingsWindow(), nullptr);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
    EXPECT_FALSE(app.windows().settingsWindow()->windowFlags().testFlag(Qt::Tool));

    // The delegate follows the store, whoever writes it.
    defaults().set(TilloryPreferences::showInMenuBar, true);
    EXPECT_EQ(app.windows().activationPolicy(), AppWindows::ActivationPolicy::accessory);
    EXPECT_TRUE(app.statusItem().icon()->isVisible());
}

TEST_F(DelegateTest, StorageProblemOpensTheSettingsWithItsMessage)
{
    QFile history(data.filePath(HistoryStorage::mainFileName));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    // Unparseable content makes the history report a storage message instead of loading.
    history.write("{ this is not a history");
    history.close();

    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(app.stores().history().storageMessage().has_value());
    ASSERT_NE(app.windows().settingsWindow(), nullptr);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
    // The window shows the history's message word for word.
    EXPECT_EQ(app.windows().settingsWindow()->historyMessageText(), *app.stores().history().storageMessage());
}

TEST_F(DelegateTest, ASaleArrivingWhileTheHistoryLoadsIsRecordedAndPrintedOnce)
{
    StripeConnection connection = StripeConnection::make(QStringLiteral("Tiny Studio"), false, QStringLiteral("acct"));
    JsonValue list = JsonValue::array();
    list.append(connection.toJson());
    defaults().setData(QStringLiteral("stripeConnections"), list.toJson());
    // Grouping of sales is turned off for this test.
    defaults().set(TilloryPreferences::groupSales, false);
    // The previous run: earlier sales, and a queue with the receipt of a saved
    // sale and one of a sale whose record never reached the file.
    {
        SalesHistory earlier(defaults(), data.path());
        // 200 earlier sales keyed ch_old0 to ch_old199. ch_old3 is among them, and the "kept"
        // entry below points at it.
        for (int i = 0; i < 200; ++i)
            earlier.record(order(QStringLiteral("old")), false, QStringLiteral("stripe:live:ch_old%1").arg(i), false);
        // A standalone queue on the same file the delegate will use. The three callbacks do
        // nothing, so the entries are only held and saved.
        PaperNotifications queue(
            defaults(), data.filePath(QStringLiteral("pending-receipts.json")), false, [] { return 0; },
            [](const ReceiptNotification&) {}, [] { return false; });
        std::vector<ReceiptNotification> entries { ReceiptNotification::sale(order(QStringLiteral("kept"))),
                                                   ReceiptNotification::sale(order(QStringLiteral("lost"))) };
        entries[0].recordKey = QStringLiteral("stripe:live:ch_old3");
        entries[1].recordKey = QStringLiteral("stripe:live:ch_never");
        // hold() must succeed, so the two entries are in the file before the block ends and the
        // queue is destroyed.
        ASSERT_TRUE(queue.hold(std::move(entries)));
    }

    AppDelegate& app = make();
    // The launch returns before the history has been read.
    app.applicationDidFinishLaunching();
    // The history is still being read: no source runs and the queue waits.
    EXPECT_EQ(app.summaryScheduler(), nullptr);
    EXPECT_FALSE(bool(app.stripe().receive));
    EXPECT_TRUE(receiptsOnRoll().empty());

    // Receipts without an order number are left out. The numbers are sorted so the result does not
    // depend on print order.
    auto printed = [this] {
        QStringList numbers;
        for (const ReceiptView* receipt : receiptsOnRoll()) {
            if (!receipt->content().order.number.isEmpty())
                numbers << receipt->content().order.number;
        }
        numbers.sort();
        return numbers;
    };
    const QString key = QStringLiteral("stripe:live:ch_new");
    // A sale arriving this early finishes the start-up in the call itself. Right after it the
    // scheduler exists and the Stripe callback is set.
    app.wiring().receive(order(QStringLiteral("new")), key, true);
    EXPECT_NE(app.summaryScheduler(), nullptr);
    EXPECT_TRUE(bool(app.stripe().receive));
    // At least two receipts must print: the held "kept" entry, whose sale is in the history, and
    // the new sale.
    EXPECT_TRUE(waitUntil([&] { return printed().size() >= 2; }));
    // The same key a second time adds neither a record nor a receipt. The 300 ms wait gives any
    // stray print time to show up.
    app.wiring().receive(order(QStringLiteral("new")), key, true); // the same sale again: nothing
    QTest::qWait(300);
    // "lost" never prints, because its record key ch_never is not in the loaded history.
    EXPECT_EQ(printed(), (QStringList { QStringLiteral("kept"), QStringLiteral("new") }));
    const std::vector<RecordedSale>& sales = app.stores().history().sales();
    // 200 earlier sales plus the one new sale. The repeated call added nothing.
    EXPECT_EQ(sales.size(), 201u);
    EXPECT_EQ(
        std::count_if(sales.begin(), sales.end(), [&](const RecordedSale& sale) { return sale.externalID == key; }), 1);
}

TEST_F(DelegateTest, TheLaunchReadsTheHistoryWhileTheEventLoopRuns)
{
    {
        SalesHistory earlier(defaults(), data.path());
        // A single earlier sale, written through a SalesHistory that is destroyed before the
        // delegate opens the same folder.
        earlier.record(order(QStringLiteral("old")), false, QStringLiteral("stripe:live:ch_old"), false);
    }
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.summaryScheduler(), nullptr);
    // The welcome receipt does not wait for the history.
    EXPECT_EQ(receiptsOnRoll().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return app.summaryScheduler() != nullptr; }));
    EXPECT_TRUE(bool(app.stripe().receive));
    // Once loaded, the Stripe source's lookup sees the sale recorded by the previous run.
    EXPECT_TRUE(app.stripe().hasImported(QStringLiteral("stripe:live:ch_old")));
}

// MARK: Source wiring

TEST_F(DelegateTest, SalesAreRecordedAndQueuedOnlyWhenTheyNotify)
{
    AppDelegate& app = make();
    // No launch here: the wiring works on the stores alone. Passing false as notify records the
    // sale but queues nothing.
    app.wiring().receive(order(QStringLiteral("first-sync")), QStringLiteral("stripe:live:ch_1"), false);
    EXPECT_TRUE(app.stores().history().hasImported(QStringLiteral("stripe:live:ch_1")));
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);

    // With receipts paused, queued entries are not delivered, so the queue can be read directly.
    defaults().set(TilloryPreferences::pauseReceipts, true); // keep the entries where we can see them
    app.wiring().receive(order(QStringLiteral("later")), QStringLiteral("stripe:live:ch_2"), true);
    const auto& queue = app.stores().notifications().queue();
    // The sale comes first, and any further entries are milestones its recording triggered.
    ASSERT_GE(queue.size(), 1u);
    ASSERT_NE(queue[0].order(), nullptr);
    EXPECT_EQ(queue[0].order()->number, QStringLiteral("later"));
    for (size_t i = 1; i < queue.size(); ++i)
        EXPECT_EQ(queue[i].kind(), ReceiptNotification::Kind::milestone);
}

// A sale of 50,000 lines with a 1 MB label prints a receipt of bounded size,
// and the history keeps the whole order.
TEST_F(DelegateTest, AHugeOrderPrintsABoundedReceiptAndIsKeptWhole)
{
    // Launched, so the receipt prints once it is received.
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    Order huge = order(QStringLiteral("huge"));
    huge.items.clear();
    for (int i = 0; i < 50000; ++i)
        huge.items.push_back(Order::Item { QStringLiteral("Line %1").arg(i + 1), 1, Decimal(1) });
    // A 1,048,576-character label, which replaces the first item's name.
    const QString label(1 << 20, QLatin1Char('x'));
    huge.items[0].name = label;
    huge.paidTotal = Decimal(50000);
    const QString key = QStringLiteral("stripe:live:ch_huge");
    app.wiring().receive(huge, key, true);

    const ReceiptView* printed = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (const ReceiptView* view : receiptsOnRoll()) {
            if (view->kind() == ReceiptContent::Kind::Sale && view->content().order.number == QLatin1String("huge"))
                printed = view;
        }
        return printed != nullptr;
    }));
    // At most 100 item rows: 264 + 52 + 38 x 100 + 102 points.
    ASSERT_EQ(printed->paperHeight(), 4218);
    // Rendered at scale 2. The image must stay under 20 << 20 = 20,971,520 bytes even though the
    // label alone is a million characters.
    const QImage paper = printed->renderedPaper(2);
    ASSERT_FALSE(paper.isNull());
    EXPECT_LT(paper.sizeInBytes(), 20ll << 20);

    const std::vector<RecordedSale>& sales = app.stores().history().sales();
    const auto sale = std::find_if(sales.begin(), sales.end(),
                                   [&](const RecordedSale& candidate) { return candidate.externalID == key; });
    ASSERT_NE(sale, sales.end());
    // The history keeps the full order in receiptOrder, apart from the cut-down receipt.
    ASSERT_TRUE(sale->receiptOrder);
    const Order kept = sale->receiptOrder.value();
    ASSERT_EQ(kept.items.size(), 50000u);
    EXPECT_EQ(kept.items[0].name, label);
    EXPECT_EQ(kept.items[49999].name, QStringLiteral("Line 50000"));
    // The file on disk also holds the label in UTF-8 and the last line's quoted name, so nothing
    // was cut when saving.
    const QByteArray file = readAll(data.filePath(HistoryStorage::mainFileName));
    EXPECT_TRUE(file.contains(label.toUtf8()));
    EXPECT_TRUE(file.contains("\"Line 50000\""));
}

TEST_F(DelegateTest, MilestonesFollowTheirSaleInTheQueue)
{
    AppDelegate& app = make();
    defaults().set(TilloryPreferences::pauseReceipts, true);
    // In a fresh history this is the first sale, so the milestone "FIRST SALE" is queued right
    // after it.
    app.wiring().receive(order(QStringLiteral("one")), QStringLiteral("stripe:live:ch_1"), true);
    const auto& queue = app.stores().notifications().queue();
    ASSERT_GE(queue.size(), 2u);
    EXPECT_EQ(queue[0].kind(), ReceiptNotification::Kind::sale);
    EXPECT_EQ(queue[1].kind(), ReceiptNotification::Kind::milestone);
    EXPECT_EQ(queue[1].milestoneReceipt()->title, QStringLiteral("FIRST SALE"));
}

TEST_F(DelegateTest, FailedRecordingOpensTheSettingsAndReachesTheSource)
{
    // A history that could not be read is read-only: every record fails.
    QFile history(data.filePath(HistoryStorage::mainFileName));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write("{ damaged");
    history.close();
    AppDelegate& app = make();
    // Creating the delegate is enough for the history to try reading the damaged file. No launch
    // has run, so the settings window does not exist yet.
    ASSERT_FALSE(app.stores().history().isWritable());
    EXPECT_EQ(app.windows().settingsWindow(), nullptr);

    // The failure reaches the caller as a DodoError, which tells the source its record did not
    // stick. Nothing was queued.
    EXPECT_THROW(app.wiring().receive(order(QStringLiteral("x")), QStringLiteral("stripe:live:ch_9"), true), DodoError);
    ASSERT_NE(app.windows().settingsWindow(), nullptr);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);

    // The window is hidden before each later call, so every visibility check shows that this call,
    // not an earlier one, opened it.
    app.windows().settingsWindow()->hide();
    EXPECT_THROW(app.wiring().receiveRefund(QStringLiteral("stripe:live:refund:re_9"),
                                            QStringLiteral("stripe:live:ch_9"), QDateTime::currentDateTimeUtc(),
                                            Decimal(1), QStringLiteral("EUR"), true, std::nullopt),
                 DodoError);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());

    app.windows().settingsWindow()->hide();
    SubscriptionCollection collection;
    collection.serviceID = QStringLiteral("CONN");
    collection.updatedAt = QDateTime::currentDateTimeUtc();
    // A collection with a service id and a date, but no subscriptions, is enough to reach the
    // failing write.
    EXPECT_THROW(app.wiring().receiveSubscriptions(collection), DodoError);
    EXPECT_TRUE(app.windows().settingsWindow()->isVisible());
}

TEST_F(DelegateTest, RefundsBecomeRefundReceiptsOnceAndWithoutTheSaleSound)
{
    AppDelegate& app = make();
    // A 12 total with 2 of tax, recorded silently before receipts are paused.
    Order taxed = order(QStringLiteral("sale"), "12");
    taxed.paidTax = Decimal(2);
    app.wiring().receive(taxed, QStringLiteral("polar:live:o_1"), false);
    defaults().set(TilloryPreferences::pauseReceipts, true);

    const QDateTime date = QDateTime::currentDateTimeUtc();
    // Refunds the whole 12 with 2 of tax. Only this refund is queued.
    app.wiring().receiveRefund(QStringLiteral("polar:live:refund:r_1"), QStringLiteral("polar:live:o_1"), date,
                               Decimal(12), QStringLiteral("EUR"), true, Decimal(2));
    ASSERT_EQ(app.stores().notifications().queue().size(), 1u);
    const Order* refundOrder = app.stores().notifications().queue()[0].order();
    ASSERT_NE(refundOrder, nullptr);
    EXPECT_TRUE(refundOrder->isRefund);
    // The unit price is the net amount negated: -(12 - 2) = -10. The total and the tax are negated
    // as they stand.
    EXPECT_EQ(refundOrder->items.at(0).unitPrice, Decimal(-10));
    EXPECT_EQ(refundOrder->paidTotal, std::optional<Decimal>(Decimal(-12)));
    EXPECT_EQ(refundOrder->paidTax, std::optional<Decimal>(Decimal(-2)));
    // The customer is taken from the matched sale, since the refund call carries none.
    EXPECT_EQ(refundOrder->customer, QStringLiteral("ada@example.com"));

    // The same refund again is already recorded: nothing more prints.
    app.wiring().receiveRefund(QStringLiteral("polar:live:refund:r_1"), QStringLiteral("polar:live:o_1"), date,
                               Decimal(12), QStringLiteral("EUR"), true, Decimal(2));
    EXPECT_EQ(app.stores().notifications().queue().size(), 1u);
    // A refund that cannot be matched to its sale is refused.
    EXPECT_THROW(app.wiring().receiveRefund(QStringLiteral("polar:live:refund:r_2"), QStringLiteral("polar:live:o_404"),
                                            date, Decimal(1), QStringLiteral("EUR"), true, std::nullopt),
                 DodoError);

    // Delivered: a refund plays no sale sound, a sale and a summary do, a milestone does not.
    auto sale = std::make_unique<ReceiptSound>(QByteArray("sound"), QStringLiteral("wav"), QUrl());
    ReceiptSound* saleSound = sale.get();
    // Only the sale sound is set. The second slot is left null.
    app.roll().setSounds(std::move(sale), nullptr);
    // A refund receipt plays no sale sound.
    app.wiring().deliverNotification(app.stores().notifications().queue()[0]);
    EXPECT_EQ(saleSound->playRequests(), 0);
    app.wiring().deliverNotification(ReceiptNotification::sale(order(QStringLiteral("n"))));
    EXPECT_EQ(saleSound->playRequests(), 1);
    // A summary plays the sale sound too, bringing the count to 2.
    app.wiring().deliverNotification(ReceiptNotification::summary(SalesSummary::dummy(SummaryPeriod::daily)));
    EXPECT_EQ(saleSound->playRequests(), 2);
    MilestoneReceipt milestone;
    milestone.title = QStringLiteral("10 SALES");
    milestone.date = date;
    milestone.currency = QStringLiteral("EUR");
    app.wiring().deliverNotification(ReceiptNotification::milestone(milestone));
    EXPECT_EQ(saleSound->playRequests(), 2);
    // Four deliveries make four receipts. With no launch there is no welcome receipt on the roll.
    EXPECT_EQ(app.roll().receipts().size(), 4u);
}

TEST_F(DelegateTest, SubscriptionSnapshotsReachTheHistory)
{
    AppDelegate& app = make();
    SubscriptionCollection collection;
    collection.serviceID = QStringLiteral("CONN");
    collection.service = QStringLiteral("Tiny Studio");
    collection.provider = QStringLiteral("Stripe");
    collection.updatedAt = QDateTime::currentDateTimeUtc();
    collection.subscriptions.push_back(RecurringSubscription { QStringLiteral("sub_1"), QStringLiteral("EUR"),
                                                               Decimal(9), std::nullopt, std::nullopt });
    // Subscription snapshots go to the history alone. They queue no receipt.
    app.wiring().receiveSubscriptions(collection);
    ASSERT_EQ(app.stores().history().subscriptionCollections().size(), 1u);
    EXPECT_EQ(app.stores().history().subscriptionCollections()[0].serviceID, QStringLiteral("CONN"));
    EXPECT_EQ(app.stores().notifications().pendingCount(), 0);
}

TEST_F(DelegateTest, WebsiteSummariesPrintAtOnce)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // Until the history has loaded, everything waits in the queue.
    ASSERT_TRUE(waitUntil([&] { return app.summaryScheduler() != nullptr; }));
    const size_t before = app.roll().receipts().size();
    ASSERT_TRUE(bool(app.analytics().deliver));
    // This goes straight to the roll: the receipt count is higher right after the call returns.
    app.analytics().deliver(SalesSummary::dummy(SummaryPeriod::daily));
    EXPECT_EQ(app.roll().receipts().size(), before + 1); // no burst wait
}

TEST_F(DelegateTest, CallbacksDoNothingOnceTheDelegateIsGone)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    app.wiring().receive(order(QStringLiteral("kept")), QStringLiteral("stripe:live:ch_1"), false);
    ASSERT_TRUE(app.stripe().hasImported(QStringLiteral("stripe:live:ch_1")));
    // Copies of the installed callbacks, which outlive the delegate once it is reset.
    const PaymentSource::Lookup hasImported = app.stripe().hasImported;
    const PaymentSource::Receive receive = app.stripe().receive;
    const PolarPayments::ReceiveRefund polarRefund = app.polar().receiveRefund;
    const GoogleAnalytics::Deliver deliver = app.analytics().deliver;
    delegate.reset();

    // After the delegate is gone, the lookup answers false and the others return without throwing,
    // so the sources can still call them safely.
    EXPECT_FALSE(hasImported(QStringLiteral("stripe:live:ch_1")));
    EXPECT_NO_THROW(receive(order(QStringLiteral("late")), QStringLiteral("stripe:live:ch_2"), true));
    EXPECT_NO_THROW(polarRefund(QStringLiteral("r"), QStringLiteral("s"), QDateTime::currentDateTimeUtc(), Decimal(1),
                                QStringLiteral("EUR"), true, Decimal(0)));
    EXPECT_NO_THROW(deliver(SalesSummary::dummy(SummaryPeriod::daily)));
}

// MARK: Print last receipt

TEST_F(DelegateTest, LatestReceiptReprintsTheNewestRealSale)
{
    // A stored connection, so the sales below come from a connected source.
    StripeConnection connection = StripeConnection::make(QStringLiteral("Tiny Studio"), false, QStringLiteral("acct"));
    JsonValue list = JsonValue::array();
    list.append(connection.toJson());
    defaults().setData(QStringLiteral("stripeConnections"), list.toJson());
    AppDelegate& app = make();

    Order older = order(QStringLiteral("older"));
    older.date = QDateTime::currentDateTimeUtc().addDays(-2);
    Order newer = order(QStringLiteral("newer"));
    Order demo = order(QStringLiteral("demo"));
    demo.date = QDateTime::currentDateTimeUtc().addDays(1);
    app.stores().history().record(older, false, QStringLiteral("k1"), false);
    app.stores().history().record(newer, false, QStringLiteral("k2"), false);
    // Recorded with true as its second argument. Though dated a day later, it is not the receipt
    // reprinted below.
    app.stores().history().record(demo, true, QStringLiteral("k3"), false);

    auto sale = std::make_unique<ReceiptSound>(QByteArray("sound"), QStringLiteral("wav"), QUrl());
    ReceiptSound* saleSound = sale.get();
    app.roll().setSounds(std::move(sale), nullptr);
    // With no provider filter, the newest of the other two, "newer", is reprinted, and the sale
    // sound plays once.
    app.menuActions().showLatestReceipt(std::nullopt);
    auto receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]->content().order.number, QStringLiteral("newer"));
    EXPECT_EQ(saleSound->playRequests(), 1);

    // Provider names match without regard to case.
    app.menuActions().showLatestReceipt(QStringLiteral("stripe"));
    receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[1]->content().order.number, QStringLiteral("newer"));
}

TEST_F(DelegateTest, LatestReceiptWithNothingRecordedShowsTheConnectionState)
{
    StripeConnection connection = StripeConnection::make(QStringLiteral("Tiny Studio"), false, QStringLiteral("acct"));
    JsonValue list = JsonValue::array();
    list.append(connection.toJson());
    defaults().setData(QStringLiteral("stripeConnections"), list.toJson());
    AppDelegate& app = make();
    // Nothing has been recorded, so the empty state prints instead of a sale.
    app.menuActions().showLatestReceipt(std::nullopt);
    const auto receipts = receiptsOnRoll();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]->content().onboardingWelcome, std::optional<bool>(false));
    // It shows as connected, because a connection is stored, but not as syncing, since no launch
    // started a sync.
    EXPECT_TRUE(receipts[0]->content().emptyConnected);
    EXPECT_FALSE(receipts[0]->content().emptySyncing);
}

} // namespace

// MARK: Share-image editor

TEST_F(DelegateTest, PostButtonOpensOneEditorThatKeepsItsChoicesWhileOpen)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    // Two sales delivered directly. The two newest receipts on the roll are these two, in delivery
    // order.
    app.wiring().deliverNotification(ReceiptNotification::sale(order(QStringLiteral("first"))));
    app.wiring().deliverNotification(ReceiptNotification::sale(order(QStringLiteral("second"))));
    ASSERT_GE(app.roll().receipts().size(), 2u);
    ReceiptView* first = app.roll().receipts()[app.roll().receipts().size() - 2].get();
    ReceiptView* second = app.roll().receipts().back().get();

    // The receipt's own post button reaches the editor.
    first->postButton()->click();
    PostEditorWindow* window = app.windows().postWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tillory Create Image"));
    // The editor window opens at 1001 × 714.
    EXPECT_EQ(window->size(), QSize(1001, 714));
    // Like the settings window, it has a taskbar entry only when the tray is not the way in.
    EXPECT_EQ(window->windowFlags().testFlag(Qt::Tool),
              app.windows().activationPolicy() == AppWindows::ActivationPolicy::accessory
                  && app.statusItem().isReachable());
    EXPECT_EQ(app.roll().postSourceReceipt(), first);
    PostEditorView* view = window->contentView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->content(), app.windows().postContent());
    // The picture handed to the editor is rendered at device pixel ratio 4.
    EXPECT_EQ(app.windows().postContent()->receipt().devicePixelRatio(), 4);
    view->setRatio(PostRatio::landscape);
    // QImage::cacheKey changes when the image is replaced, so comparing keys shows whether the
    // picture was redrawn.
    const qint64 firstPicture = app.windows().postContent()->receipt().cacheKey();

    // While open, another receipt only swaps the picture.
    second->createPost();
    EXPECT_EQ(app.windows().postWindow(), window);
    EXPECT_EQ(window->contentView(), view);
    EXPECT_NE(app.windows().postContent()->receipt().cacheKey(), firstPicture);
    EXPECT_EQ(view->state().ratio, PostRatio::landscape);
    EXPECT_EQ(app.roll().postSourceReceipt(), second);

    // A settings change re-pictures the open editor from its source receipt.
    const qint64 secondPicture = app.windows().postContent()->receipt().cacheKey();
    // The open editor is redrawn from its source receipt, and the ratio the user chose survives.
    app.applySettings();
    EXPECT_NE(app.windows().postContent()->receipt().cacheKey(), secondPicture);
    EXPECT_EQ(view->state().ratio, PostRatio::landscape);

    // Closed and opened again: the same window with a fresh editor.
    view->closeEditor();
    EXPECT_FALSE(window->isVisible());
    first->createPost();
    EXPECT_EQ(app.windows().postWindow(), window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->contentView());
    EXPECT_EQ(window->contentView()->state().ratio, PostRatio::square);
    EXPECT_EQ(window->size(), QSize(1001, 714));
}

TEST_F(DelegateTest, PrivacyModeTakesTheEditorOffTheScreen)
{
    AppDelegate& app = make();
    app.applicationDidFinishLaunching();
    QImage picture(1080, 1720, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    picture.setDevicePixelRatio(4);
    // The picture is given directly, so the editor has no source receipt to redraw from.
    app.windows().showPostEditor(picture); // no receipt on the roll to re-picture from
    ASSERT_TRUE(app.windows().postWindow() && app.windows().postWindow()->isVisible());
    app.applySettings();
    // Without a source receipt, applying settings leaves the editor open and its picture as it
    // was.
    EXPECT_TRUE(app.windows().postWindow()->isVisible());
    // Turning privacy mode on hides the editor as soon as the preference is written.
    defaults().set(TilloryPreferences::privacyMode, true);
    EXPECT_FALSE(app.windows().postWindow()->isVisible());
}

TEST_F(DelegateTest, PostEditorOptionOpensTheEditorForTheNewestReceipt)
{
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--post-editor") });
    app.applicationDidFinishLaunching();
    ASSERT_FALSE(app.roll().receipts().empty()); // the welcome receipt at least
    // The editor is not open when the launch returns. It opens later from the event loop, within
    // the 5 second wait.
    EXPECT_FALSE(app.windows().postWindow());
    ASSERT_TRUE(waitUntil([&] { return app.windows().postWindow() && app.windows().postWindow()->isVisible(); }, 5000));
    // It pictures the newest receipt on the roll.
    EXPECT_EQ(app.roll().postSourceReceipt(), app.roll().receipts().back().get());
}

TEST_F(DelegateTest, VerifyPostOpeningsOfAHiddenEditorWriteItsTwoPictures)
{
    // No launch call in this test. The argument alone makes showPostEditor write its pictures.
    AppDelegate& app = make({ QStringLiteral("tillory"), QStringLiteral("--verify-post") });
    const QString controls = QDir::temp().filePath(QStringLiteral("slipdock-editor-controls.png"));
    const QString preview = QDir::temp().filePath(QStringLiteral("slipdock-editor-preview.png"));
    // Leftover files from an earlier run are removed, so each existence check reflects this test
    // only.
    QFile::remove(controls);
    QFile::remove(preview);
    QImage picture(1080, 1720, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    picture.setDevicePixelRatio(4);

    app.windows().showPostEditor(picture);
    // Both files are written during the call itself: the controls at width 286 and the preview at
    // the window's 1001 × 714.
    EXPECT_EQ(QImage(controls).width(), 286);
    EXPECT_EQ(QImage(preview).size(), QSize(1001, 714));
    // A replacement in the open editor writes nothing.
    QFile::remove(controls);
    QFile::remove(preview);
    // A second call while the editor is still open only replaces the picture and writes no files.
    app.windows().showPostEditor(picture);
    EXPECT_FALSE(QFile::exists(controls));
    EXPECT_FALSE(QFile::exists(preview));
    // Opening the closed editor again writes both again.
    app.windows().postWindow()->close();
    // After close(), the next opening writes both files again.
    app.windows().showPostEditor(picture);
    EXPECT_TRUE(QFile::exists(controls));
    EXPECT_TRUE(QFile::exists(preview));
}
