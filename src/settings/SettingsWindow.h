#pragma once

#include "settings/SettingsPage.h"
#include "settings/SettingsView.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Defaults;

// The settings window: 820 x 640, "Tillory Settings", light whatever the
// desktop's scheme. Made once and kept when closed (closing only hides it).
// Its content is a SettingsView; opening it at a page builds a new view, which
// drops whatever the old one held (an open sheet, the alert, the page).
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 820;
    static constexpr int defaultHeight = 640;

    // `startPage`: the page a view built without a requested page starts at.
    SettingsWindow(Defaults& defaults, SettingsServices services, SettingsPage startPage = SettingsPage::general,
                   QColor accent = QColor(), QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }
    SettingsPage startPage() const { return startPage_; }

    // Replaces the content with a new view that opens at `page`.
    void openAt(SettingsPage page);
    // Shows the window and brings it to the front (the content is kept).
    void present();

    // The data-storage message on show, by its origin ("" when none).
    QString historyMessageText() const;
    QString queueMessageText() const;

private:
    void setView(SettingsView* view);

    Defaults& defaults_;
    SettingsServices services_;
    SettingsPage startPage_;
    QColor accent_;
    QPointer<SettingsView> view_;
};
