#pragma once

#include "ledger/Preferences.h"
#include "settings/SettingsPage.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ConnectPage;
struct AnalyticsConnection;
class Defaults;
class DodoPayments;
class GoogleAnalytics;
class LoginItemSettings;
class PaperNotifications;
class PolarPayments;
class QAbstractButton;
class SalesHistory;
class SettingsButton;
class SettingsPageColumn;
class SettingsSidebar;
class StripePayments;
struct StripeConnection;

// The application's long-lived services the settings window shows and drives.
// Any of them may be absent (its part of the window then stays empty).
struct SettingsServices {
    LoginItemSettings* loginItems = nullptr;
    SalesHistory* history = nullptr;
    DodoPayments* dodo = nullptr;
    StripePayments* stripe = nullptr;
    PolarPayments* polar = nullptr;
    GoogleAnalytics* analytics = nullptr;
    PaperNotifications* notifications = nullptr;
    // The body of the Updates page's "App updates" card (the application's
    // update check); without it the page stays empty.
    std::function<QWidget*(QWidget* parent)> updatesContent;
};

// The content of the settings window: the sidebar of pages, the page header,
// the scrolling page with the data-storage warning above it, and the footer.
// It owns the window's state: the page shown, the open sheet and the alert.
// Preferences are written straight to the store by the pages; the application
// follows the store's change signal.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `initialPage`, when given, wins over `page` (the start page).
    SettingsView(Defaults& defaults, SettingsServices services, std::optional<SettingsPage> initialPage,
                 SettingsPage page, QColor accent, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsPage page() const { return page_; }
    // What a sidebar row does.
    void setPage(SettingsPage page);

    // The sheets and the alert (what the Connect page's actions open).
    void openStripeConnect(const std::optional<StripeConnection>& reconnect);
    void openStripeSettings(const StripeConnection& connection);
    // The website connect sheet: a new website, or in place of `existing`.
    void openAnalyticsConnect(const std::optional<AnalyticsConnection>& existing);
    void showPaymentSourceError(const QString& message);
    // The alert of a failed action, titled `title` (e.g. "Google Analytics").
    void showAlert(const QString& title, const QString& message);
    QDialog* currentSheet() const { return sheet_; }
    std::optional<QString> paymentSourceError() const { return paymentSourceError_; }
    QDialog* paymentSourceAlert() const { return alert_; }

    // What is on show (tests and the delegate's checks).
    QWidget* pageWidget() const;
    ConnectPage* connectPage() const;
    QAbstractButton* sidebarRow(SettingsPage page) const;
    QString sidebarStatusText() const;
    QString pageTitleText() const;
    QString pageSubtitleText() const;
    std::optional<QString> storageWarningText() const;
    // Where the warning's message came from.
    enum class StorageSource { none, queue, history };
    StorageSource storageWarningSource() const { return storageSource_; }
    SettingsButton* openDataFolderButton() const;
    const QColor& accent() const { return accent_; }
    Defaults& defaults() const { return defaults_; }

Q_SIGNALS:
    void pageChanged(SettingsPage page);

private:
    QWidget* buildPage(SettingsPage page);
    QWidget* buildUpdatesPage();
    QWidget* buildConnectPage();
    void showPage();
    void refreshSidebarStatus();
    void refreshStorageWarning();
    void presentSheet(QDialog* sheet);
    void applicationStateChanged(Qt::ApplicationState state);

    Defaults& defaults_;
    SettingsServices services_;
    SettingsPage page_;
    QColor accent_;

    SettingsSidebar* sidebar_ = nullptr;
    SettingsPageColumn* column_ = nullptr;
    StorageSource storageSource_ = StorageSource::none;

    QPointer<QDialog> sheet_;
    QPointer<QDialog> alert_;
    std::optional<QString> paymentSourceError_;
};
