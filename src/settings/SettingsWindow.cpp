/*
 * Builds the settings window around one SettingsView and replaces that view with a new one
 * whenever a page is requested. The constructor sets the look and the fixed size and installs an
 * empty column layout, and only then does setView add the first view. setView always removes and
 * deletes the current view before it adds the next, so the layout holds only one view at a time.
 * Because view_ is a QPointer, the storage-message accessors see null if the view is gone, and
 * they then return an empty string.
 */
#include "settings/SettingsWindow.h"

#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"

#include <QVBoxLayout>

SettingsWindow::SettingsWindow(Defaults& defaults, SettingsServices services, SettingsPage startPage, QColor accent,
                               QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
    , services_(services)
    , startPage_(startPage)
    , accent_(accent.isValid() ? accent : AppTheme::ink())
{
    setWindowTitle(QStringLiteral("Tillory Settings"));
    AppTheme::applyWindowLook(this, accent_);
    setFixedSize(defaultWidth, defaultHeight);
    columnLayout(this, 0); // the view fills the window (setView puts it in)
    // With no requested page, the first view opens at startPage_.
    setView(new SettingsView(defaults_, services_, std::nullopt, startPage_, accent_, this));
}

void SettingsWindow::setView(SettingsView* view)
{
    if (view_) {
        layout()->removeWidget(view_);
        delete view_.data(); // its sheets and alert go with it
    }
    view_ = view;
    layout()->addWidget(view);
    view->show();
}

void SettingsWindow::openAt(SettingsPage page)
{
    // The requested page goes first, and startPage_ is passed as the fallback for the new view.
    setView(new SettingsView(defaults_, services_, page, startPage_, accent_, this));
}

void SettingsWindow::present()
{
    show();
    raise();
    activateWindow();
}

QString SettingsWindow::historyMessageText() const
{
    // If the warning comes from the other origin, or there is no warning text, the result is an
    // empty string.
    if (view_ && view_->storageWarningSource() == SettingsView::StorageSource::history)
        return view_->storageWarningText().value_or(QString());
    return {};
}

QString SettingsWindow::queueMessageText() const
{
    if (view_ && view_->storageWarningSource() == SettingsView::StorageSource::queue)
        return view_->storageWarningText().value_or(QString());
    return {};
}
