#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Parts of the settings window that other subsystems supply: their own forms
// and sections, registered once at start-up (before the window is built). A
// hook that is not set leaves its place in the window plain: the section shows
// "Not connected" and its Connect button is disabled.
struct SettingsHooks {
    // The body of the Updates page's "App updates" card.
    std::function<QWidget*(QWidget* parent)> updatesContent;

    // The one set of hooks of the process.
    static SettingsHooks& shared();
};
