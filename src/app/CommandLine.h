#pragma once

#include "settings/SettingsPage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppStores;
class AppWindows;
class Defaults;
class LoginItemSettings;
class MenuActions;
class ReceiptRoll;
class StatusItem;

// The command-line options. Each is matched exactly and case-sensitively
// against whole arguments, wherever it stands and however often; each present
// runs once, in the fixed order of dispatch(). Only "--export-homepage" takes a
// value: the argument right after its first occurrence. Unknown arguments are
// ignored. A launch with any argument starting "--verify" or "--preview" is a
// check launch (LaunchRules::isCheckMode).
namespace CommandLine {

inline const QString previewOnboarding = QStringLiteral("--preview-onboarding");
inline const QString verifySounds = QStringLiteral("--verify-sounds");
inline const QString preview = QStringLiteral("--preview");
inline const QString exportHomepage = QStringLiteral("--export-homepage");
inline const QString previewMilestone = QStringLiteral("--preview-milestone");
inline const QString previewAchievements = QStringLiteral("--preview-achievements");
inline const QString settings = QStringLiteral("--settings");
inline const QString previewSettings = QStringLiteral("--preview-settings");
inline const QString snapshotSettings = QStringLiteral("--snapshot-settings");
inline const QString verifySettings = QStringLiteral("--verify-settings");
inline const QString verifyAnalytics = QStringLiteral("--verify-analytics");
inline const QString previewAnalytics = QStringLiteral("--preview-analytics");
inline const QString verifyPayments = QStringLiteral("--verify-payments");
inline const QString verifyUpdates = QStringLiteral("--verify-updates");
inline const QString verifyLifecycle = QStringLiteral("--verify-lifecycle");
inline const QString postEditor = QStringLiteral("--post-editor");
inline const QString previewSummary = QStringLiteral("--preview-summary");
inline const QString verifyPost = QStringLiteral("--verify-post");
inline const QString verifyRoll = QStringLiteral("--verify-roll");
inline const QString settingsSources = QStringLiteral("--settings-sources");
inline const QString settingsReceipt = QStringLiteral("--settings-receipt");

// Delays after the dispatch reaches an option, in milliseconds.
inline constexpr int settingsSnapshotDelayMs = 500;
inline constexpr int postEditorDelayMs = 1000;
inline constexpr int postCheckDelayMs = 1100;
inline constexpr int rollCheckDelayMs = 1200;

bool has(const QStringList& arguments, const QString& option);

// The folder after the first "--export-homepage"; nothing when it is missing,
// empty or another option (an argument starting "--").
std::optional<QString> exportHomepageFolder(const QStringList& arguments);

// The settings window's first page: Connect with "--settings-sources", else
// Receipt with "--settings-receipt", else General.
SettingsPage startingSettingsPage(const QStringList& arguments);

// The options a launch runs, in the order dispatch() runs them ("--verify-sounds"
// first; then, after the hidden-icon check of start-up, the rest).
QStringList scheduled(const QStringList& arguments);

// What the options reach: the launch's arguments and the application's services.
struct Services {
    const QStringList& arguments;
    Defaults& defaults;
    LoginItemSettings& loginItems;
    AppStores& stores;
    ReceiptRoll& roll;
    StatusItem& statusItem;
    AppWindows& windows;
    MenuActions& actions;
    // Reapplies the preferences, as the application does after a change.
    std::function<void()> applySettings;
};

// "--verify-sounds": runs before start-up's hidden-icon check.
void runSoundCheck(const Services& services);
// Every other option, in the fixed order; the last step of start-up.
void dispatch(const Services& services);

} // namespace CommandLine
