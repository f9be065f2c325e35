#pragma once

#include "app/PaymentSources.h"
#include "editor/PostEditorWindow.h"
#include "editor/PostReceiptContent.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsWindow.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class AppMenu;
class AppStores;
class Defaults;
class GoogleAnalytics;
class LoginItemSettings;
class ReceiptView;

// The settings window and the image-editor window, each made on first use and
// kept when closed, and the activation policy that decides whether they have
// a taskbar entry.
class AppWindows : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy {
        accessory, // tray only: windows are tool windows without a taskbar entry
        regular, // the settings window is an ordinary taskbar window
    };

    // What the settings window shows.
    struct Services {
        Defaults& defaults;
        LoginItemSettings& loginItems;
        AppStores& stores;
        PaymentSources sources;
        GoogleAnalytics& analytics;
    };

    // `arguments` are the launch arguments (the settings window's first page,
    // "--verify-post"); `trayReachable` whether the tray icon is a way back to
    // the application.
    AppWindows(Services services, QStringList arguments, std::function<bool()> trayReachable,
               QObject* parent = nullptr);
    ~AppWindows() override;

    // Shows the settings window, made once and kept.
    void showSettings();
    // Opens the settings window at `page` (settingsPageRequested tells the window).
    void showSettingsPage(SettingsPage page);
    void showConnectSettings() { showSettingsPage(SettingsPage::sources); }
    void showAnalyticsSettings() { showSettingsPage(SettingsPage::sources); }
    void showMilestoneSettings() { showSettingsPage(SettingsPage::summaries); }

    // Shows a receipt's share picture in the image editor. A visible editor only
    // takes the new picture and keeps every choice; otherwise the editor window
    // (made once, kept when closed) opens with a fresh editor and comes forward.
    void showPostEditor(const QImage& receipt);
    // After a change of preferences: the open editor shows its source receipt as
    // it now looks; otherwise privacy mode takes the editor off the screen.
    void refreshPostEditor(ReceiptView* source);

    // The application menu's bar goes on the settings window.
    void setAppMenu(AppMenu* menu) { appMenu_ = menu; }
    ActivationPolicy activationPolicy() const { return activationPolicy_; }
    void setActivationPolicy(ActivationPolicy policy);

    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    PostEditorWindow* postWindow() const { return postWindow_; }
    PostReceiptContent* postContent() const { return postContent_; }

Q_SIGNALS:
    // The settings window is asked to show `page`.
    void settingsPageRequested(SettingsPage page);

private:
    void applyActivationPolicy();

    Services services_;
    const QStringList arguments_;
    std::function<bool()> trayReachable_;
    AppMenu* appMenu_ = nullptr;
    ActivationPolicy activationPolicy_ = ActivationPolicy::accessory;
    QPointer<SettingsWindow> settingsWindow_;
    QPointer<PostEditorWindow> postWindow_;
    QPointer<PostReceiptContent> postContent_; // owned by the window
};
