#pragma once

#include "app/PaymentSources.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppMenu;
class AppStores;
class AppWindows;
class Defaults;
class DodoPayments;
class GoogleAnalytics;
class LoginItemSettings;
class MenuActions;
class NetworkSession;
class Credentials;
class PolarPayments;
class ReceiptRoll;
class SourceWiring;
class StatusItem;
class StripePayments;
class SummaryScheduler;
class SystemWake;

// The running application: makes every long-lived service, owns it for the life
// of the process and wires the services together at launch. What each does
// lives in its own class: the stores (history and queue), the roll, the tray
// icon and its menu (StatusItem), the windows (AppWindows), the road of a sale
// (SourceWiring), the menus' actions (MenuActions) and the command line.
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
        std::shared_ptr<Credentials> stripeCredentials;
        std::shared_ptr<Credentials> dodoCredentials;
        std::shared_ptr<Credentials> polarCredentials;
        std::shared_ptr<Credentials> analyticsCredentials;
    };

    // Keyring service of the analytics client's credentials.
    static inline const QString analyticsKeyringService = QStringLiteral("app.tillory.Slipdock.GoogleAnalytics");

    AppDelegate();
    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    // Launching the running application again: shows the settings window.
    bool applicationShouldHandleReopen();
    // The application became the active one: the summary scheduler catches up.
    void applicationDidBecomeActive();

    // Reapplies the preferences: tray visibility, activation policy, the roll's
    // look and limit, the open editor, the summary scheduler and the queue.
    void applySettings();

    bool isCheckMode() const;
    Defaults& defaults() const { return *defaults_; }

    // The services.
    AppStores& stores() { return *stores_; }
    ReceiptRoll& roll() { return *roll_; }
    LoginItemSettings& loginItems() { return *loginItems_; }
    DodoPayments& dodo() { return *dodo_; }
    StripePayments& stripe() { return *stripe_; }
    PolarPayments& polar() { return *polar_; }
    PaymentSources sources() const;
    GoogleAnalytics& analytics() { return *analytics_; }
    // Made at launch once the history has loaded; never in a check launch.
    SummaryScheduler* summaryScheduler() const { return summaryScheduler_.get(); }
    StatusItem& statusItem() { return *statusItem_; }
    AppWindows& windows() { return *windows_; }
    SourceWiring& wiring() { return *wiring_; }
    MenuActions& menuActions() { return *menuActions_; }
    // Built at launch.
    AppMenu* appMenu() const { return appMenu_.get(); }

private:
    // What needs the whole history starts once it has loaded: the queue's
    // check, the payment sources and the summary scheduler.
    void historyDidLoad();
    void createSummaryScheduler();
    void configureApplicationMenu();

    Defaults* defaults_;
    QString dataFolder_;
    QStringList arguments_;

    // Both network managers (each made on its first request) outlive every source
    // that sends through them.
    std::unique_ptr<NetworkSession> paymentSession_;
    std::unique_ptr<NetworkSession> analyticsSession_;

    std::unique_ptr<LoginItemSettings> loginItems_;
    std::unique_ptr<DodoPayments> dodo_;
    std::unique_ptr<StripePayments> stripe_;
    std::unique_ptr<PolarPayments> polar_;
    std::unique_ptr<GoogleAnalytics> analytics_;

    std::unique_ptr<AppStores> stores_;
    std::unique_ptr<ReceiptRoll> roll_;
    std::unique_ptr<AppWindows> windows_;
    std::unique_ptr<SourceWiring> wiring_;
    SystemWake* systemWake_ = nullptr;
    std::unique_ptr<SummaryScheduler> summaryScheduler_;
    // Last, so they go first: they reach into the services above.
    std::unique_ptr<MenuActions> menuActions_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<AppMenu> appMenu_;
};
