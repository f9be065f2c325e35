#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The launch modes that leave pictures for a person to look at: the settings
// window with the login status, and the sale and summary previews. Each file is
// replaced when the mode runs; a file that cannot be made is skipped.
namespace PreviewModes {

inline const QString loginStatusFile = QStringLiteral("vantrel-login-status.txt");
inline const QString settingsImageFile = QStringLiteral("vantrel-settings.png");

// The login item's own message when it has one, else "Enabled" or "Disabled"
// after the stored preference.
QString loginStatus(const std::optional<QString>& message, bool launchAtLogin);

// Removes the snapshot's files of an earlier run.
void clearSettingsSnapshot();
// Writes the login status and a picture of `window` (none: no picture).
void settingsSnapshot(const QString& loginStatusText, QWidget* window);

} // namespace PreviewModes
