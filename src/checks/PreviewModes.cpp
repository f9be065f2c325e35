#include "PreviewModes.h"

#include "checks/CheckReports.h"

#include <QPixmap>
#include <QWidget>

namespace PreviewModes {

QString loginStatus(const std::optional<QString>& message, bool launchAtLogin)
{
    if (message)
        return *message;
    return launchAtLogin ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

void clearSettingsSnapshot()
{
    CheckReports::removeTemp(loginStatusFile);
    CheckReports::removeTemp(settingsImageFile);
}

void settingsSnapshot(const QString& loginStatusText, QWidget* window)
{
    CheckReports::writeTemp(loginStatusFile, loginStatusText.toUtf8());
    if (!window)
        return;
    // The window's content as it shows on screen, at the screen's pixel density.
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return;
    CheckReports::writeTemp(settingsImageFile, CheckReports::png(picture.toImage()));
}

} // namespace PreviewModes
