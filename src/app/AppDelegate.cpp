#include "AppDelegate.h"

#include "AppMenu.h"
#include "AppUpdates.h"
#include "AppUpdatesView.h"
#include "CommandLine.h"
#include "LaunchRules.h"
#include "MenuActions.h"
#include "MenuModel.h"
#include "PostEditorModes.h"
#include "ReceiptOrders.h"
#include "StatusMenu.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/Paths.h"
#include "editor/PostEditorView.h"
#include "editor/PostEditorWindow.h"
#include "editor/PostReceiptContent.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryScheduler.h"
#include "payments/KeychainCredentials.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "platform/SystemWake.h"
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>

#include <malloc.h>

namespace {

const QString pendingReceiptsFileName = QStringLiteral("pending-receipts.json");

// Provider names compare without regard to letter case, the way the user reads them.
bool sameProvider(const QString& a, const QString& b)
{
    const QLocale locale = QLocale::system();
    return locale.toLower(a) == locale.toLower(b);
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Environment {})
{
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , defaults_(environment.defaults ? environment.defaults : &Defaults::standard())
    , dataFolder_(environment.dataFolder.isEmpty() ? Paths::dataFolder() : environment.dataFolder)
    , arguments_(environment.arguments ? *environment.arguments : QCoreApplication::arguments())
    , paymentSession_(std::make_unique<QNetworkAccessManager>())
    , analyticsSession_(std::make_unique<QNetworkAccessManager>())
{
    loginItems_ = std::make_unique<LoginItemSettings>(std::make_unique<Autostart>(), *defaults_);
    dodo_ = std::make_unique<DodoPayments>(*defaults_, PaymentHTTP(paymentSession_.get()), environment.dodoCredentials);
    stripe_ = std::make_unique<StripePayments>(*defaults_, PaymentHTTP(paymentSession_.get()),
                                               environment.stripeCredentials);
    polar_ = std::make_unique<PolarPayments>(*defaults_, PaymentHTTP(paymentSession_.get()),
                                             environment.polarCredentials);
    std::shared_ptr<PaymentCredentials> analyticsKeys = environment.analyticsCredentials
        ? environment.analyticsCredentials
        : std::make_shared<KeychainCredentials>(analyticsKeyringService);
    analytics_ = std::make_unique<GoogleAnalytics>(*defaults_, std::move(analyticsKeys),
                                                   AnalyticsAPI(analyticsSession_.get()));

    QPointer<AppDelegate> self(this);
    ReceiptRoll::Hooks hooks;
    hooks.statusItemScreen = [self]() -> QScreen* {
        if (!self || !self->statusItem_ || !self->statusItem_->isVisible())
            return nullptr;
        const QRect geometry = self->statusItem_->geometry();
        return geometry.isValid() ? QGuiApplication::screenAt(geometry.center()) : nullptr;
    };
    hooks.notifications = [self]() -> PaperNotifications* { return self ? self->notifications_.get() : nullptr; };
    hooks.showConnectSettings = [self] {
        if (self)
            self->showConnectSettings();
    };
    hooks.showPostEditor = [self](const QImage& receipt) {
        if (self)
            self->showPostEditor(receipt);
    };
    roll_ = std::make_unique<ReceiptRoll>(*defaults_, std::move(hooks), arguments_);
    menuActions_ = std::make_unique<MenuActions>(*this);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

AppDelegate::~AppDelegate()
{
    // The scheduler and the queue call back into the roll and the history: they go first.
    summaryScheduler_.reset();
    notifications_.reset();
    delete statusItem_.data();
    delete settingsWindow_.data();
    delete postWindow_.data();
}

bool AppDelegate::isCheckMode() const
{
    return LaunchRules::isCheckMode(arguments_);
}

// MARK: Services created on first use

SalesHistory& AppDelegate::history()
{
    SalesHistory& ledger = historyStore();
    ledger.finishLoading();
    return ledger;
}

SalesHistory& AppDelegate::historyStore(bool inSlices)
{
    if (!history_) {
        const SalesHistory::LoadMode mode = inSlices ? SalesHistory::LoadMode::inSlices : SalesHistory::LoadMode::whole;
        if (isCheckMode()) {
            const QString suiteName = QStringLiteral("Tillory.Diagnostics.")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            diagnosticsDefaults_ = Defaults::suite(suiteName, true);
            history_ = std::make_unique<SalesHistory>(*diagnosticsDefaults_,
                                                      Paths::tempFolder() + QLatin1Char('/') + suiteName, mode);
        } else {
            // Made private before anything is read from it or written to it.
            if (QFileInfo(dataFolder_).isDir())
                Paths::ensurePrivateFolder(dataFolder_);
            history_ = std::make_unique<SalesHistory>(*defaults_, dataFolder_, mode);
        }
    }
    return *history_;
}

PaperNotifications& AppDelegate::notifications()
{
    if (!notifications_) {
        const bool checkMode = isCheckMode();
        std::optional<QString> storage;
        if (!checkMode)
            storage = dataFolder_ + QLatin1Char('/') + pendingReceiptsFileName;
        QPointer<AppDelegate> self(this);
        notifications_ = std::make_unique<PaperNotifications>(
            *defaults_, storage, !checkMode, [self] { return self ? self->roll_->visibleCount() : 0; },
            [self](const ReceiptNotification& notification) {
                if (self)
                    self->deliverNotification(notification);
            },
            // With no screen to print on, receipts wait in the queue; so they do
            // until the history has told which of them were recorded.
            [self] { return self && self->queueChecked_ && self->roll_->targetScreen() != nullptr; });
        if (!storage)
            queueChecked_ = true;
        else if (!history_ || history_->isLoaded())
            checkQueueAgainstHistory();
        // Otherwise historyDidLoad checks it.
    }
    return *notifications_;
}

void AppDelegate::checkQueueAgainstHistory()
{
    // Receipts saved just before a process end that kept their record out of
    // the history. Judged only by a history that loaded: an unreadable one
    // holds nothing in memory.
    if (SalesHistory& ledger = history(); ledger.isWritable()) {
        notifications_->discardUnrecorded(
            [&ledger](const QString& key) { return ledger.hasImported(key) || ledger.hasRefund(key); });
    }
    queueChecked_ = true;
}

// MARK: Start-up

void AppDelegate::applicationDidFinishLaunching()
{
    const bool checkMode = isCheckMode();
    // A large history takes seconds to read: it is read in slices while the
    // tray and the roll answer, and what needs it waits (historyDidLoad).
    if (!checkMode)
        historyStore(true);
    TilloryPreferences::registerDefaults();
    configureApplicationMenu();
    activationPolicy_ = defaults_->boolean(TilloryPreferences::showInMenuBar) ? ActivationPolicy::accessory
                                                                              : ActivationPolicy::regular;
    applyActivationPolicy();
    LaunchRules::migratePlaceholderNames(*defaults_);
    createStatusItem();

    if (!checkMode) {
        loginItems_->apply(defaults_->boolean(TilloryPreferences::launchAtLogin));
        if (history_->isLoaded())
            historyDidLoad();
        else
            connect(history_.get(), &SalesHistory::loaded, this, &AppDelegate::historyDidLoad,
                    Qt::SingleShotConnection);
    }

    QPointer<AppDelegate> self(this);
    analytics_->deliver = [self](const SalesSummary& summary) {
        if (self)
            self->notifications().enqueue(ReceiptNotification::summary(summary), true);
    };

    notifications();
    applySettings();
    // Whoever writes a preference (the settings pages, the menu, a check), the
    // application follows it.
    connect(defaults_, &Defaults::changed, this, [this](const QString& key) {
        if (TilloryPreferences::appliesSettings(key))
            applySettings();
    });

    if (!checkMode && !anySourceConnected()) {
        const bool welcome = !defaults_->boolean(TilloryPreferences::hasSeenWelcomeReceipt);
        showTicket(new ReceiptView(welcome, false, false, std::nullopt));
        if (roll_->receiptPanel())
            defaults_->set(TilloryPreferences::hasSeenWelcomeReceipt, true);
    }
    if (arguments_.contains(QStringLiteral("--preview-onboarding")))
        showTicket(new ReceiptView(true, false, false, std::nullopt));

    roll_->loadSounds();
    CommandLine::runSoundCheck(*this);

    // Without a visible tray icon the settings window is the way in.
    if (!statusItemReachable())
        showSettings();

    CommandLine::dispatch(*this);
}

void AppDelegate::historyDidLoad()
{
    if (notifications_ && !queueChecked_)
        checkQueueAgainstHistory();
    wireSources();
    for (PaymentSource* source : paymentSources())
        source->start();
    createSummaryScheduler();
    summaryScheduler_->refresh(Clock::now());
    if (history().storageMessage())
        showSettings();
    // Lets the queue print what waited for the history.
    roll_->enforceReceiptLimit();
    // What the launch and the history's reading freed goes back to the system
    // once they settle: a tray application then idles for hours.
    QTimer::singleShot(std::chrono::seconds(2), this, [] { ::malloc_trim(0); });
}

void AppDelegate::createStatusItem()
{
    if (statusItem_)
        return;
    statusItem_ = new QSystemTrayIcon(this);
    const QIcon icon = ReceiptAssets::trayIcon();
    if (!icon.isNull())
        statusItem_->setIcon(icon);
    statusItem_->setToolTip(statusItemToolTip);
    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->setTitle(QStringLiteral("Tillory"));
    connect(statusMenu_.get(), &QMenu::aboutToShow, this, &AppDelegate::populateStatusMenu);
    statusItem_->setContextMenu(statusMenu_.get());
    // The tooltip promises a menu on click: a plain click opens it too.
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && statusMenu_ && !statusMenu_->isVisible())
            statusMenu_->popup(QCursor::pos());
    });
}

void AppDelegate::populateStatusMenu()
{
    QMenu* menu = statusMenu_.get();
    // Rebuilt at every opening from the state of this moment.
    menu->clear();
    QPointer<AppDelegate> self(this);
    MenuModel::fill(menu, StatusMenu::build(menuActions_->statusMenuState()),
                    [self](MenuAction action, const QVariant& representedObject) {
                        if (self)
                            self->menuActions_->perform(action, representedObject);
                    });
}

bool AppDelegate::statusItemReachable() const
{
    return statusItem_ && statusItem_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::createSummaryScheduler()
{
    if (!systemWake_)
        systemWake_ = new SystemWake(this);
    QPointer<AppDelegate> self(this);
    summaryScheduler_ = std::make_unique<SummaryScheduler>(
        history(), *defaults_,
        [self](const SalesSummary& summary) {
            if (self)
                self->notifications().enqueue(ReceiptNotification::summary(summary), false);
        },
        [self](const MilestoneReceipt& milestone) {
            if (self)
                self->notifications().enqueue(ReceiptNotification::milestone(milestone), false);
        },
        systemWake_);
}

// MARK: Source wiring

void AppDelegate::wireSources()
{
    QPointer<AppDelegate> self(this);
    auto hasImported = [self](const QString& key) { return self && self->history().hasImported(key); };
    auto hasRefund = [self](const QString& key) { return self && self->history().hasRefund(key); };
    auto receive = [self](const Order& order, const QString& key, bool notify) {
        if (self)
            self->receive(order, key, notify);
    };
    auto receiveRefund = [self](const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                const Decimal& amount, const QString& currency, bool notify,
                                const std::optional<Decimal>& tax) {
        if (self)
            self->receiveRefund(refundKey, saleKey, date, amount, currency, notify, tax);
    };
    auto receiveSubscriptions = [self](const SubscriptionCollection& collection) {
        if (self)
            self->receiveSubscriptions(collection);
    };

    for (PaymentSource* source : paymentSources()) {
        source->hasImported = hasImported;
        source->hasRefund = hasRefund;
        source->receive = receive;
        source->receiveRefund = receiveRefund;
        source->receiveSubscriptions = receiveSubscriptions;
    }
}

QList<PaymentSource*> AppDelegate::paymentSources() const
{
    return { dodo_.get(), stripe_.get(), polar_.get() };
}

// A receipt is saved in the queue before its record in the history, tagged with
// the record's key, and released once both are saved. Whenever the process ends,
// the sale is then either in the history with its receipts queued (or printed),
// or not in the history at all: the next start drops the receipts of records the
// history lacks, and the next sync imports the sale and queues them again.
void AppDelegate::receive(const Order& order, const QString& key, bool notify)
{
    bool held = false;
    bool saved = false;
    try {
        history().record(order, false, key, notify, [&](const std::vector<MilestoneReceipt>& milestones) {
            if (!notify)
                return;
            std::vector<ReceiptNotification> receipts { ReceiptNotification::sale(order) };
            for (const MilestoneReceipt& milestone : milestones)
                receipts.push_back(ReceiptNotification::milestone(milestone));
            for (ReceiptNotification& receipt : receipts)
                receipt.recordKey = key;
            held = true;
            saved = notifications().hold(std::move(receipts));
        });
    } catch (...) {
        if (held)
            notifications().withdraw(key);
        showSettings();
        throw;
    }
    if (saved)
        notifications().release(false);
}

void AppDelegate::receiveRefund(const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                const Decimal& amount, const QString& currency, bool notify,
                                const std::optional<Decimal>& tax)
{
    bool held = false;
    bool saved = false;
    try {
        history().recordRefund(refundKey, saleKey, date, amount, currency, tax, [&](const RecordedRefund& refund) {
            if (!notify)
                return;
            const std::vector<RecordedSale>& sales = history().sales();
            const auto sale = std::find_if(sales.begin(), sales.end(), [&](const RecordedSale& candidate) {
                return candidate.externalID == saleKey;
            });
            if (sale == sales.end())
                return;
            ReceiptNotification receipt = ReceiptNotification::sale(ReceiptOrders::refund(refund, *sale, currency));
            receipt.recordKey = refundKey;
            held = true;
            std::vector<ReceiptNotification> one;
            one.push_back(std::move(receipt));
            saved = notifications().hold(std::move(one));
        });
    } catch (...) {
        if (held)
            notifications().withdraw(refundKey);
        showSettings();
        throw;
    }
    if (saved)
        notifications().release(false);
}

void AppDelegate::receiveSubscriptions(const SubscriptionCollection& collection)
{
    try {
        history().updateSubscriptions(collection);
    } catch (...) {
        showSettings();
        throw;
    }
}

// MARK: Receipts

bool AppDelegate::showTicket(ReceiptView* receipt)
{
    return roll_->showTicket(ReceiptRoll::hold(receipt), std::nullopt, true);
}

void AppDelegate::deliverNotification(const ReceiptNotification& notification)
{
    if (const Order* order = notification.order()) {
        showTicket(new ReceiptView(*order));
        if (!order->isRefund)
            roll_->playReceiptSound();
    } else if (const SalesSummary* summary = notification.salesSummary()) {
        showTicket(new ReceiptView(*summary));
        roll_->playReceiptSound();
    } else if (const MilestoneReceipt* milestone = notification.milestoneReceipt()) {
        showTicket(new ReceiptView(*milestone));
    }
}

bool AppDelegate::anySourceConnected() const
{
    const QList<PaymentSource*> sources = paymentSources();
    return std::any_of(sources.begin(), sources.end(),
                       [](const PaymentSource* source) { return !source->connectionIDs().isEmpty(); });
}

bool AppDelegate::anySourceSyncing() const
{
    const QList<PaymentSource*> sources = paymentSources();
    return std::any_of(sources.begin(), sources.end(),
                       [](const PaymentSource* source) { return !source->syncing().isEmpty(); });
}

std::optional<QString> AppDelegate::firstConnectionStatus() const
{
    for (const PaymentSource* source : paymentSources()) {
        for (const QString& id : source->connectionIDs()) {
            if (const auto status = source->statuses().constFind(id); status != source->statuses().cend())
                return *status;
        }
    }
    return std::nullopt;
}

void AppDelegate::showLatestReceipt(const std::optional<QString>& provider)
{
    const bool connected = anySourceConnected();
    const RecordedSale* latest = nullptr;
    if (connected) {
        for (const RecordedSale& sale : history().sales()) {
            if (sale.demo)
                continue;
            if (provider && !(sale.provider && sameProvider(*sale.provider, *provider)))
                continue;
            if (!latest || sale.date > latest->date)
                latest = &sale;
        }
    }
    if (latest) {
        showTicket(new ReceiptView(ReceiptOrders::reprint(*latest)));
        roll_->playReceiptSound();
        return;
    }
    if (provider) {
        QMessageBox alert(QMessageBox::NoIcon, QStringLiteral("Tillory"),
                          QStringLiteral("No receipt from %1 yet").arg(*provider), QMessageBox::Ok);
        alert.setInformativeText(
            QStringLiteral("A receipt from this payment source will appear after its first synced sale."));
        alert.setWindowModality(Qt::ApplicationModal);
        alert.exec();
        return;
    }
    showTicket(new ReceiptView(false, connected, anySourceSyncing(), firstConnectionStatus()));
}

// MARK: Settings

void AppDelegate::applySettings()
{
    const bool showInMenuBar = defaults_->boolean(TilloryPreferences::showInMenuBar);
    if (statusItem_)
        statusItem_->setVisible(showInMenuBar);
    activationPolicy_ = showInMenuBar ? ActivationPolicy::accessory : ActivationPolicy::regular;
    applyActivationPolicy();

    roll_->refreshReceipts();
    // The open editor shows the source receipt as it now looks; otherwise
    // privacy mode takes the editor (and its picture) off the screen.
    ReceiptView* source = roll_->postSourceReceipt();
    if (source && postWindow_ && postWindow_->isVisible()) {
        source->refreshAppearance();
        source->createPost();
    } else if (postWindow_ && ReceiptOptions::read(*defaults_).privacy) {
        postWindow_->hide();
    }
    if (summaryScheduler_)
        summaryScheduler_->refresh(Clock::now());
    if (isCheckMode())
        return;
    // Trims the roll to the visible limit and lets the queue deliver.
    roll_->enforceReceiptLimit();
}

void AppDelegate::applyActivationPolicy()
{
    // Without a tray host a window is the only way back to the application, so
    // it keeps its taskbar entry whatever the policy.
    const bool toolWindow = activationPolicy_ == ActivationPolicy::accessory && statusItemReachable();
    for (QWidget* window :
         { static_cast<QWidget*>(settingsWindow_.data()), static_cast<QWidget*>(postWindow_.data()) }) {
        if (!window || window->windowFlags().testFlag(Qt::Tool) == toolWindow)
            continue;
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::Tool, toolWindow);
        if (visible)
            window->show();
    }
}

void AppDelegate::showSettings()
{
    if (!settingsWindow_) {
        // The window follows the history's signals: it need not wait for a load.
        SettingsServices services {
            loginItems_.get(), &historyStore(),
            dodo_.get(),       stripe_.get(),
            polar_.get(),      analytics_.get(),
            &notifications(),  [](QWidget* parent) { return new AppUpdatesView(AppUpdates::shared(), parent); }
        };
        settingsWindow_ = new SettingsWindow(*defaults_, services, CommandLine::startingSettingsPage(arguments_));
        if (appMenu_)
            appMenu_->attach(settingsWindow_);
        applyActivationPolicy();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            settingsWindow_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, settingsWindow_->size(),
                                                             screen->availableGeometry()));
        }
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppDelegate::showPostEditor(const QImage& receipt)
{
    if (postContent_ && postWindow_ && postWindow_->isVisible()) {
        postContent_->setReceipt(receipt);
        return;
    }
    if (!postWindow_) {
        postWindow_ = new PostEditorWindow();
        applyActivationPolicy();
        postWindow_->centre();
    }
    QPointer<PostReceiptContent> earlier = postContent_;
    postContent_ = new PostReceiptContent(receipt, postWindow_);
    postWindow_->setContentView(new PostEditorView(postContent_));
    delete earlier.data(); // its editor went with the old view
    postWindow_->show();
    postWindow_->raise();
    postWindow_->activateWindow();
    if (arguments_.contains(CommandLine::verifyPost))
        PostEditorModes::writeEditorImages(receipt);
}

void AppDelegate::showConnectSettings()
{
    showSettingsPage(SettingsPage::sources);
}

void AppDelegate::showSettingsPage(SettingsPage page)
{
    showSettings();
    if (settingsWindow_)
        settingsWindow_->openAt(page);
    Q_EMIT settingsPageRequested(page);
}

void AppDelegate::checkForUpdates()
{
    showSettingsPage(SettingsPage::updates);
    AppUpdates::shared().check();
}

void AppDelegate::configureApplicationMenu()
{
    if (!appMenu_)
        appMenu_ = std::make_unique<AppMenu>(*this, *menuActions_);
}

// MARK: Application events

bool AppDelegate::applicationShouldHandleReopen()
{
    showSettings();
    return true;
}

void AppDelegate::applicationDidBecomeActive()
{
    if (summaryScheduler_)
        summaryScheduler_->refresh(Clock::now());
}
