#pragma once

#include "editor/PostEditorWindow.h"
#include "editor/PostReceiptContent.h"
#include "receipts/roll/ReceiptNotification.h"
#include "receipts/roll/ReceiptRoll.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class AppMenu;
class Defaults;
class MenuActions;
class DodoPayments;
class GoogleAnalytics;
class LoginItemSettings;
class PaperNotifications;
class PaymentCredentials;
class PaymentSource;
class PolarPayments;
class QMenu;
class QNetworkAccessManager;
class ReceiptView;
class SalesHistory;
class StripePayments;
class SummaryScheduler;
class SystemWake;
struct SubscriptionCollection;

// The running application: owns every long-lived service for the life of the
// process and wires them together. The payment sources and the analytics client
// know nothing of the history or the receipts; they report through callbacks
// installed here, which hold the delegate weakly.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Where the delegate keeps its state. The application uses the user's own;
    // tests point it elsewhere.
    struct Environment {
        Defaults* defaults = nullptr; // the standard store when null
        QString dataFolder; // Paths::dataFolder() when empty
        std::optional<QStringList> arguments; // the process's arguments when absent
        // Credential stores of the sources; absent: the keyring.
        std::shared_ptr<PaymentCredentials> stripeCredentials;
        std::shared_ptr<PaymentCredentials> dodoCredentials;
        std::shared_ptr<PaymentCredentials> polarCredentials;
        std::shared_ptr<PaymentCredentials> analyticsCredentials;
    };

    // Keyring service of the analytics client's credentials.
    static inline const QString analyticsKeyringService = QStringLiteral("app.tillory.Slipdock.GoogleAnalytics");
    static inline const QString statusItemToolTip = QStringLiteral("Tillory \u00B7 click to open menu");

    enum class ActivationPolicy {
        accessory, // tray only: windows are tool windows without a taskbar entry
        regular, // the settings window is an ordinary taskbar window
    };

    AppDelegate();
    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    // Launching the running application again: shows the settings window.
    bool applicationShouldHandleReopen();
    // The application became the active one: the summary scheduler catches up.
    void applicationDidBecomeActive();

    // Created on first use and kept for the life of the delegate. In a check or
    // preview launch both live outside the user's files: the queue in memory,
    // the history in the temp folder under a throw-away defaults suite.
    // The launch reads the history in slices while the event loop runs; history()
    // always gives it loaded (reading the rest at once if need be). The queue
    // prints nothing until its entries were checked against the loaded history.
    PaperNotifications& notifications();
    SalesHistory& history();

    // A released queue entry becomes a receipt on the roll.
    void deliverNotification(const ReceiptNotification& notification);
    // The newest recorded sale (of one provider, or any) printed again, or an
    // empty-state receipt when there is none to print.
    void showLatestReceipt(const std::optional<QString>& provider);
    void printReceipt() { showLatestReceipt(std::nullopt); }

    // Reapplies the preferences: tray visibility, activation policy, the roll's
    // look and limit, the summary scheduler and the queue.
    void applySettings();

    // Shows a receipt's share picture in the image editor. A visible editor only
    // takes the new picture and keeps every choice; otherwise the editor window
    // (made once, kept when closed) opens with a fresh editor and comes forward.
    void showPostEditor(const QImage& receipt);
    PostEditorWindow* postWindow() const { return postWindow_; }
    PostReceiptContent* postContent() const { return postContent_; }

    void showSettings();
    void showConnectSettings();
    // Opens the settings window at `page` (settingsPageRequested tells the window).
    void showSettingsPage(SettingsPage page);
    void showAnalyticsSettings() { showSettingsPage(SettingsPage::sources); }
    void showMilestoneSettings() { showSettingsPage(SettingsPage::summaries); }
    // Opens the Updates page, where the result shows, and checks the release feed.
    void checkForUpdates();

    // The actions of the menus, and the application menu (built at launch).
    MenuActions& menuActions() { return *menuActions_; }
    AppMenu* appMenu() const { return appMenu_.get(); }
    void configureApplicationMenu();

    bool isCheckMode() const;
    const QStringList& arguments() const { return arguments_; }
    Defaults& defaults() const { return *defaults_; }
    const QString& dataFolder() const { return dataFolder_; }

    QSystemTrayIcon* statusItem() const { return statusItem_; }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    // Whether the tray icon can be seen: it exists, a tray host is there and the
    // preference shows it. Without one the settings window is the way in.
    bool statusItemReachable() const;
    ActivationPolicy activationPolicy() const { return activationPolicy_; }
    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    ReceiptRoll& roll() { return *roll_; }
    LoginItemSettings& loginItems() { return *loginItems_; }
    DodoPayments& dodo() { return *dodo_; }
    StripePayments& stripe() { return *stripe_; }
    PolarPayments& polar() { return *polar_; }
    // The payment sources, in the order they are synced and asked for problems.
    QList<PaymentSource*> paymentSources() const;
    GoogleAnalytics& analytics() { return *analytics_; }
    SummaryScheduler* summaryScheduler() const { return summaryScheduler_.get(); }

    // The sources' callbacks (public for tests).
    void receive(const Order& order, const QString& key, bool notify);
    void receiveRefund(const QString& refundKey, const QString& saleKey, const QDateTime& date, const Decimal& amount,
                       const QString& currency, bool notify, const std::optional<Decimal>& tax);
    void receiveSubscriptions(const SubscriptionCollection& collection);

Q_SIGNALS:
    // The settings window is asked to show `page`.
    void settingsPageRequested(SettingsPage page);

private:
    // The history, made on first use (read in slices when asked); it may still be loading.
    SalesHistory& historyStore(bool inSlices = false);
    // What needs the whole history starts once it has loaded: the queue's
    // check, the payment sources and the summary scheduler.
    void historyDidLoad();
    // Drops queued receipts whose record the loaded history lacks; the queue
    // prints only after this.
    void checkQueueAgainstHistory();
    void createStatusItem();
    void populateStatusMenu();
    void wireSources();
    void createSummaryScheduler();
    void applyActivationPolicy();
    // Puts a new receipt on the roll, laid out and brought forward.
    bool showTicket(ReceiptView* receipt);
    bool anySourceConnected() const;
    bool anySourceSyncing() const;
    std::optional<QString> firstConnectionStatus() const;

    Defaults* defaults_;
    QString dataFolder_;
    QStringList arguments_;

    // Both network managers outlive every source that sends through them.
    std::unique_ptr<QNetworkAccessManager> paymentSession_;
    std::unique_ptr<QNetworkAccessManager> analyticsSession_;

    QPointer<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    QPointer<SettingsWindow> settingsWindow_;
    QPointer<PostEditorWindow> postWindow_;
    QPointer<PostReceiptContent> postContent_; // owned by the window
    ActivationPolicy activationPolicy_ = ActivationPolicy::accessory;

    std::unique_ptr<LoginItemSettings> loginItems_;
    std::unique_ptr<DodoPayments> dodo_;
    std::unique_ptr<StripePayments> stripe_;
    std::unique_ptr<PolarPayments> polar_;
    std::unique_ptr<GoogleAnalytics> analytics_;

    // A check launch's throw-away defaults suite, kept as long as its history.
    std::unique_ptr<Defaults> diagnosticsDefaults_;
    std::unique_ptr<SalesHistory> history_;
    std::unique_ptr<PaperNotifications> notifications_;
    bool queueChecked_ = false;
    std::unique_ptr<ReceiptRoll> roll_;
    SystemWake* systemWake_ = nullptr;
    std::unique_ptr<SummaryScheduler> summaryScheduler_;
    // Last, so they go first: both reach into the services above.
    std::unique_ptr<MenuActions> menuActions_;
    std::unique_ptr<AppMenu> appMenu_;
};
