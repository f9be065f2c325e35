/*
 * Makes the settings window and the image-editor window on first request, keeps them through
 * QPointer members, and deletes both itself when destroyed. The activation policy, together with
 * whether the tray is reachable, decides whether each existing window carries Qt::Tool. It is
 * applied whenever the policy changes and again right after either window is made, so the order of
 * calls does not matter. The editor window's content is replaced on each new picture unless the
 * editor is already on screen.
 */
#include "AppWindows.h"

#include "app/AppMenu.h"
#include "app/AppStores.h"
#include "app/AppUpdates.h"
#include "app/AppUpdatesView.h"
#include "app/CommandLine.h"
#include "app/PostEditorModes.h"
#include "editor/PostEditorView.h"
#include "editor/PostEditorWindow.h"
#include "editor/PostReceiptContent.h"
#include "ledger/Preferences.h"
#include "receipts/ReceiptView.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

AppWindows::AppWindows(Services services, QStringList arguments, std::function<bool()> trayReachable, QObject* parent)
    : QObject(parent)
    , services_(services)
    , arguments_(std::move(arguments))
    , trayReachable_(std::move(trayReachable))
{
}

AppWindows::~AppWindows()
{
    // A QPointer reads null once its window is gone, so a window already destroyed elsewhere is
    // not deleted twice.
    delete settingsWindow_.data();
    delete postWindow_.data();
}

void AppWindows::setActivationPolicy(ActivationPolicy policy)
{
    activationPolicy_ = policy;
    // Only windows made so far are touched here; a window made later applies the stored policy as
    // soon as it is created.
    applyActivationPolicy();
}

void AppWindows::applyActivationPolicy()
{
    // Without a tray host a window is the only way back to the application, so
    // it keeps its taskbar entry whatever the policy.
    const bool toolWindow = activationPolicy_ == ActivationPolicy::accessory && trayReachable_();
    for (QWidget* window :
         { static_cast<QWidget*>(settingsWindow_.data()), static_cast<QWidget*>(postWindow_.data()) }) {
        // Skipping windows whose flag already matches avoids needlessly rebuilding the native
        // window.
        if (!window || window->windowFlags().testFlag(Qt::Tool) == toolWindow)
            continue;
        // Changing a window flag on a shown widget hides it in Qt, so visibility is read first and
        // restored after the change.
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::Tool, toolWindow);
        if (visible)
            window->show();
    }
}

void AppWindows::showSettings()
{
    if (!settingsWindow_) {
        // The window follows the history's signals: it need not wait for a load.
        AppStores& stores = services_.stores;
        // The updates view is passed as a factory, so it is only built when the settings window
        // asks for it, with that window's parent.
        SettingsServices services {
            &services_.loginItems,    &stores.historyStore(),
            &services_.sources.dodo,  &services_.sources.stripe,
            &services_.sources.polar, &services_.analytics,
            &stores.notifications(),  [](QWidget* parent) { return new AppUpdatesView(AppUpdates::shared(), parent); },
        };
        // The starting page comes from the launch arguments, and only at creation; later calls
        // reopen the kept window where it was.
        settingsWindow_ = new SettingsWindow(services_.defaults, services,
                                             CommandLine::startingSettingsPage(arguments_));
        if (appMenu_)
            appMenu_->attach(settingsWindow_);
        // Run before the first show, so the new window already has the right flag when it first
        // appears.
        applyActivationPolicy();
        // Centring happens only at creation, so a window the user moved keeps its place when
        // reopened; with no primary screen the default geometry stays.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            settingsWindow_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, settingsWindow_->size(),
                                                             screen->availableGeometry()));
        }
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppWindows::showSettingsPage(SettingsPage page)
{
    showSettings();
    // This call follows showSettings(), which makes the window whenever it is missing.
    if (settingsWindow_)
        settingsWindow_->openAt(page);
    Q_EMIT settingsPageRequested(page);
}

void AppWindows::showPostEditor(const QImage& receipt)
{
    // A visible editor keeps its content object and every choice, and only swaps the picture.
    if (postContent_ && postWindow_ && postWindow_->isVisible()) {
        postContent_->setReceipt(receipt);
        return;
    }
    if (!postWindow_) {
        postWindow_ = new PostEditorWindow();
        applyActivationPolicy();
        postWindow_->centre();
    }
    // The old content is deleted only after the new view is installed. The QPointer turns the
    // delete into a no-op if it has already gone.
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

void AppWindows::refreshPostEditor(ReceiptView* source)
{
    // With the editor on screen, the source receipt redraws in the new appearance and makes its
    // post again. Otherwise the editor is hidden only when privacy is on; with privacy off it is
    // left as it is.
    if (source && postWindow_ && postWindow_->isVisible()) {
        source->refreshAppearance();
        source->createPost();
    } else if (postWindow_ && ReceiptOptions::read(services_.defaults).privacy) {
        postWindow_->hide();
    }
}
