/*
 * Builds and tears down the application's long-lived services and runs the launch sequence. The
 * constructor makes the payment sources, analytics, stores, roll, windows, wiring, menu actions
 * and tray item in dependency order. Hooks that need a service made later reach it through a
 * QPointer to the delegate. applicationDidFinishLaunching() starts reading the history, shows the
 * tray and applies the preferences. The payment sources and the summary scheduler wait for
 * historyDidLoad(), and applySettings() runs again whenever a preference that concerns it changes.
 */
#include "AppDelegate.h"

#include "AppMenu.h"
#include "AppStores.h"
#include "AppWindows.h"
#include "CommandLine.h"
#include "LaunchRules.h"
#include "MenuActions.h"
#include "SourceWiring.h"
#include "StatusItem.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/Paths.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryScheduler.h"
#include "net/KeychainCredentials.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "platform/SystemWake.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

// An empty Environment selects the standard defaults, data folder, process arguments and keyring
// stores.
AppDelegate::AppDelegate()
    : AppDelegate(Environment {})
{
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , defaults_(environment.defaults ? environment.defaults : &Defaults::standard())
    , dataFolder_(environment.dataFolder.isEmpty() ? Paths::dataFolder() : environment.dataFolder)
    , arguments_(environment.arguments ? *environment.arguments : QCoreApplication::arguments())
    , paymentSession_(std::make_unique<NetworkSession>())
    , analyticsSession_(std::make_unique<NetworkSession>())
{
    // The three payment sources share one network session and analytics has its own. Both sessions
    // are declared before the sources, so they are destroyed after them.
    loginItems_ = std::make_unique<LoginItemSettings>(std::make_unique<Autostart>(), *defaults_);
    dodo_ = std::make_unique<DodoPayments>(*defaults_, PaymentAPI(paymentSession_.get()), environment.dodoCredentials);
    stripe_ = std::make_unique<StripePayments>(*defaults_, PaymentAPI(paymentSession_.get()),
                                               environment.stripeCredentials);
    polar_ = std::make_unique<PolarPayments>(*defaults_, PaymentAPI(paymentSession_.get()),
                                             environment.polarCredentials);
    // A test can pass its own store; otherwise the keyring under analyticsKeyringService is used.
    std::shared_ptr<Credentials> analyticsKeys = environment.analyticsCredentials
        ? environment.analyticsCredentials
        : std::make_shared<KeychainCredentials>(analyticsKeyringService);
    analytics_ = std::make_unique<GoogleAnalytics>(*defaults_, std::move(analyticsKeys),
                                                   AnalyticsAPI(analyticsSession_.get()));

    // The services below reach each other through the delegate, weakly: each
    // may be asked while another is made or already gone.
    QPointer<AppDelegate> self(this);
    // The stores are made before the roll, so these hooks have to accept a null roll_ and answer
    // zero or false.
    AppStores::QueueHooks queue;
    queue.visibleCount = [self] { return self && self->roll_ ? self->roll_->visibleCount() : 0; };
    queue.deliver = [self](const ReceiptNotification& notification) {
        if (self && self->wiring_)
            self->wiring_->deliverNotification(notification);
    };
    queue.canShow = [self] { return self && self->roll_ && self->roll_->targetScreen() != nullptr; };
    stores_ = std::make_unique<AppStores>(*defaults_, dataFolder_, isCheckMode(), std::move(queue));

    ReceiptRoll::Hooks hooks;
    // The roll is built before the tray item and the windows, so these hooks find statusItem_ and
    // windows_ null until those are made.
    hooks.statusItemScreen = [self]() -> QScreen* {
        return self && self->statusItem_ ? self->statusItem_->screen() : nullptr;
    };
    hooks.notifications = [self]() -> PaperNotifications* {
        return self && self->stores_ ? self->stores_->notificationsIfMade() : nullptr;
    };
    hooks.showConnectSettings = [self] {
        if (self && self->windows_)
            self->windows_->showConnectSettings();
    };
    hooks.showPostEditor = [self](const QImage& receipt) {
        if (self && self->windows_)
            self->windows_->showPostEditor(receipt);
    };
    roll_ = std::make_unique<ReceiptRoll>(*defaults_, std::move(hooks), arguments_);

    // The last argument asks, at the time of each call, whether the tray icon can be reached; the
    // tray item does not exist yet.
    windows_ = std::make_unique<AppWindows>(
        AppWindows::Services { *defaults_, *loginItems_, *stores_, sources(), *analytics_ }, arguments_,
        [self] { return self && self->statusItem_ && self->statusItem_->isReachable(); });
    // The order follows the references each takes: the wiring needs the windows, the menu actions
    // need the wiring's peers, and the tray item needs the menu actions.
    wiring_ = std::make_unique<SourceWiring>(*stores_, *roll_, *windows_);
    menuActions_ = std::make_unique<MenuActions>(
        MenuActions::Services { *defaults_, *stores_, *roll_, sources(), *analytics_, *windows_ });
    statusItem_ = std::make_unique<StatusItem>(*menuActions_);

    // The connection is owned by this object, so the lambda can use this directly.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

AppDelegate::~AppDelegate()
{
    // The scheduler calls back into the queue and the history; the menus, the
    // tray, the windows and the wiring reach into the stores and the roll: all
    // go before them, the queue before the history, the stores before the roll.
    summaryScheduler_.reset();
    // The menu and the tray item go before menuActions_, which they call into.
    appMenu_.reset();
    statusItem_.reset();
    menuActions_.reset();
    windows_.reset();
    wiring_.reset();
    // Whatever is not reset here (the sources, analytics and sessions) is destroyed afterwards in
    // reverse declaration order.
    stores_.reset();
    roll_.reset();
}

bool AppDelegate::isCheckMode() const
{
    return LaunchRules::isCheckMode(arguments_);
}

PaymentSources AppDelegate::sources() const
{
    // The result holds references to the three sources and must not outlive the delegate.
    return { *dodo_, *stripe_, *polar_ };
}

// MARK: Start-up

void AppDelegate::applicationDidFinishLaunching()
{
    // A check launch still builds the menus, tray and windows, but skips the history, the login
    // item, the payment sources and the welcome receipt.
    const bool checkMode = isCheckMode();
    // A large history takes seconds to read: it is read in slices while the
    // tray and the roll answer, and what needs it waits (historyDidLoad).
    if (!checkMode)
        stores_->historyStore(true);
    // Registered before the preferences below are read.
    TilloryPreferences::registerDefaults();
    configureApplicationMenu();
    windows_->setActivationPolicy(defaults_->boolean(TilloryPreferences::showInMenuBar)
                                      ? AppWindows::ActivationPolicy::accessory
                                      : AppWindows::ActivationPolicy::regular);
    LaunchRules::migratePlaceholderNames(*defaults_);
    statusItem_->create();

    if (!checkMode) {
        loginItems_->apply(defaults_->boolean(TilloryPreferences::launchAtLogin));
        SalesHistory& history = stores_->historyStore();
        // The history may already have loaded, so historyDidLoad() is called directly; otherwise a
        // single-shot connection runs it once.
        if (history.isLoaded())
            historyDidLoad();
        else
            connect(&history, &SalesHistory::loaded, this, &AppDelegate::historyDidLoad, Qt::SingleShotConnection);
    }

    // Analytics is wired right away, unlike the payment sources, which wait for the history.
    wiring_->wire(*analytics_);

    // Makes the notification queue, which the stores otherwise create only when first asked,
    // before applySettings() lets it deliver.
    stores_->notifications();
    applySettings();
    // Whoever writes a preference (the settings pages, the menu, a check), the
    // application follows it.
    connect(defaults_, &Defaults::changed, this, [this](const QString& key) {
        if (TilloryPreferences::appliesSettings(key))
            applySettings();
    });

    // The welcome flag is set only once a receipt panel exists, so a launch that could not show
    // the welcome receipt shows it again next time.
    if (!checkMode && !sources().anyConnected()) {
        const bool welcome = !defaults_->boolean(TilloryPreferences::hasSeenWelcomeReceipt);
        roll_->showTicket(new ReceiptView(welcome, false, false, std::nullopt));
        if (roll_->receiptPanel())
            defaults_->set(TilloryPreferences::hasSeenWelcomeReceipt, true);
    }
    // This argument shows the welcome receipt whatever the flag says.
    if (arguments_.contains(CommandLine::previewOnboarding))
        roll_->showTicket(new ReceiptView(true, false, false, std::nullopt));

    roll_->loadSounds();
    const CommandLine::Services commandLine { arguments_, *defaults_,    *loginItems_,
                                              *stores_,   *roll_,        *statusItem_,
                                              *windows_,  *menuActions_, [this] { applySettings(); } };
    // Runs after loadSounds(), so the check plays the loaded sounds.
    CommandLine::runSoundCheck(commandLine);

    // Without a visible tray icon the settings window is the way in.
    if (!statusItem_->isReachable())
        windows_->showSettings();

    // Runs last, so command-line actions see a finished setup.
    CommandLine::dispatch(commandLine);
}

void AppDelegate::historyDidLoad()
{
    // The stores learn first, before the sources are wired and started and begin sending sales.
    stores_->historyDidLoad();
    wiring_->wire(sources());
    // Each source starts only after wire(), so its first events are already routed.
    for (PaymentSource* source : sources().all())
        source->start();
    // The scheduler exists only from here on; it is refreshed at once with the current time.
    createSummaryScheduler();
    summaryScheduler_->refresh(Clock::now());
    // A storage problem with the history opens the settings window, where it is shown.
    if (stores_->history().storageMessage())
        windows_->showSettings();
    // Lets the queue print what waited for the history.
    roll_->enforceReceiptLimit();
    // What the launch and the history's reading freed goes back to the system
    // once they settle: a tray application then idles for hours.
    QTimer::singleShot(std::chrono::seconds(2), this, [] { ::malloc_trim(0); });
}

void AppDelegate::createSummaryScheduler()
{
    // The wake source is made once and parented to the delegate, so it is reused if the scheduler
    // is made again.
    if (!systemWake_)
        systemWake_ = new SystemWake(this);
    // The callbacks hold a QPointer to the stores, so a summary or milestone that fires after the
    // stores are gone is dropped.
    QPointer<AppStores> stores(stores_.get());
    summaryScheduler_ = std::make_unique<SummaryScheduler>(
        stores_->history(), *defaults_,
        [stores](const SalesSummary& summary) {
            if (stores)
                stores->notifications().enqueue(ReceiptNotification::summary(summary), false);
        },
        [stores](const MilestoneReceipt& milestone) {
            if (stores)
                stores->notifications().enqueue(ReceiptNotification::milestone(milestone), false);
        },
        systemWake_);
}

void AppDelegate::configureApplicationMenu()
{
    // A second call does nothing, so the menu is built only once.
    if (appMenu_)
        return;
    appMenu_ = std::make_unique<AppMenu>(*menuActions_, *roll_, *stores_);
    windows_->setAppMenu(appMenu_.get());
}

// MARK: Settings

void AppDelegate::applySettings()
{
    // One preference drives both: a hidden tray icon makes the application a regular one with its
    // own window presence.
    const bool showInMenuBar = defaults_->boolean(TilloryPreferences::showInMenuBar);
    statusItem_->setVisible(showInMenuBar);
    windows_->setActivationPolicy(showInMenuBar ? AppWindows::ActivationPolicy::accessory
                                                : AppWindows::ActivationPolicy::regular);
    roll_->refreshReceipts();
    windows_->refreshPostEditor(roll_->postSourceReceipt());
    // The scheduler is null until the history has loaded.
    if (summaryScheduler_)
        summaryScheduler_->refresh(Clock::now());
    // A check launch stops here and leaves the roll and the queue as they are.
    if (isCheckMode())
        return;
    // Trims the roll to the visible limit and lets the queue deliver.
    roll_->enforceReceiptLimit();
}

// MARK: Application events

bool AppDelegate::applicationShouldHandleReopen()
{
    // Always reports the reopen as handled.
    windows_->showSettings();
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    // Null before the history has loaded, and always null in a check launch.
    if (summaryScheduler_)
        summaryScheduler_->refresh(Clock::now());
}
