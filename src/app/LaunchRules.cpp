/*
 * Two launch-time decisions: spotting a check or preview launch from the arguments, and rewriting
 * placeholder product and project names that earlier releases left in the stored preferences. Both
 * are free functions with no shared state; only the second writes, through Defaults.
 */
#include "LaunchRules.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QUrl>

#ifndef TILLORY_WEB_HOST
#define TILLORY_WEB_HOST "https://tillory.app"
#endif

namespace LaunchRules {

bool isCheckMode(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--verify")) || argument.startsWith(QLatin1String("--preview")))
            return true;
    }
    return false;
}

void migratePlaceholderNames(Defaults& defaults)
{
    static const QStringList oldProductNames {
        QStringLiteral("Pro plan \u00B7 monthly"),
        QStringLiteral("Vantrel Pro"),
        QStringLiteral("Coinpost Pro"),
    };
    const std::optional<QString> product = defaults.string(TilloryPreferences::productName);
    if (product && oldProductNames.contains(*product))
        defaults.set(TilloryPreferences::productName, QStringLiteral("Tillory Pro"));

    const QString ownHost = QUrl(QStringLiteral(TILLORY_WEB_HOST)).host();
    QStringList oldProjectNames { QStringLiteral("My SaaS"), QStringLiteral("Coinpost") };
    // The host joins the project placeholders only when it is non-empty; otherwise an absent
    // projectName, read below as an empty string, would match an empty entry and be overwritten.
    if (!ownHost.isEmpty())
        oldProjectNames.append(ownHost);
    const QString project = defaults.string(TilloryPreferences::projectName).value_or(QString());
    if (oldProjectNames.contains(project))
        defaults.set(TilloryPreferences::projectName, QStringLiteral("Tillory"));
}

} // namespace LaunchRules
