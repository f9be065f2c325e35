#include "CommandLine.h"

#include "app/AppDelegate.h"
#include "app/AppUpdates.h"
#include "app/CheckModes.h"

#include <functional>

namespace CommandLine {

namespace {

struct Step {
    QStringList options; // any one of them runs the step, once
    // What runs; empty for the modes that arrive with the share-image editor
    // and the self-checks (the settings, analytics, payment, post and roll
    // checks and previews). Until then their options are recognised — they make
    // a check launch — and do nothing.
    std::function<void(AppDelegate&)> run;
};

// The order start-up runs the options in, whatever their order on the command line.
const std::vector<Step>& steps()
{
    static const std::vector<Step> table {
        { { preview }, [](AppDelegate& delegate) { CheckModes::previewSale(delegate); } },
        { { exportHomepage },
            [](AppDelegate& delegate) {
                if (const std::optional<QString> folder = exportHomepageFolder(delegate.arguments()))
                    CheckModes::exportHomepage(*folder);
            } },
        { { previewMilestone }, [](AppDelegate& delegate) { CheckModes::previewMilestone(delegate); } },
        { { previewAchievements }, [](AppDelegate& delegate) { CheckModes::previewAchievements(delegate.defaults()); } },
        // With "--preview-settings" or "--snapshot-settings" the settings snapshot
        // follows 0.5 s later; it arrives with the self-checks.
        { { settings, previewSettings, snapshotSettings }, [](AppDelegate& delegate) { delegate.showSettings(); } },
        { { verifySettings }, {} },
        { { verifyAnalytics }, {} },
        { { previewAnalytics }, {} },
        { { verifyPayments }, {} },
        { { verifyUpdates }, [](AppDelegate&) { AppUpdates::verify(); } },
        { { verifyLifecycle }, [](AppDelegate& delegate) { CheckModes::verifyLifecycle(delegate); } },
        { { postEditor }, {} },
        { { previewSummary }, {} },
        { { verifyPost }, {} },
        { { verifyRoll }, {} },
    };
    return table;
}

std::optional<QString> firstPresent(const QStringList& arguments, const QStringList& options)
{
    for (const QString& option : options) {
        if (has(arguments, option))
            return option;
    }
    return std::nullopt;
}

} // namespace

bool has(const QStringList& arguments, const QString& option)
{
    return arguments.contains(option, Qt::CaseSensitive);
}

std::optional<QString> exportHomepageFolder(const QStringList& arguments)
{
    const qsizetype index = arguments.indexOf(exportHomepage);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    const QString& folder = arguments[index + 1];
    // "--export-homepage --preview" names no folder: the option after it is not one.
    if (folder.isEmpty() || folder.startsWith(QLatin1String("--")))
        return std::nullopt;
    return folder;
}

SettingsPage startingSettingsPage(const QStringList& arguments)
{
    if (has(arguments, settingsSources))
        return SettingsPage::sources;
    if (has(arguments, settingsReceipt))
        return SettingsPage::receipt;
    return SettingsPage::general;
}

QStringList scheduled(const QStringList& arguments)
{
    QStringList options;
    if (has(arguments, verifySounds))
        options.append(verifySounds);
    for (const Step& step : steps()) {
        if (const std::optional<QString> option = firstPresent(arguments, step.options))
            options.append(*option);
    }
    return options;
}

void runSoundCheck(AppDelegate& delegate)
{
    if (has(delegate.arguments(), verifySounds))
        CheckModes::verifySounds(delegate);
}

void dispatch(AppDelegate& delegate)
{
    const QStringList& arguments = delegate.arguments();
    for (const Step& step : steps()) {
        if (step.run && firstPresent(arguments, step.options))
            step.run(delegate);
    }
}

} // namespace CommandLine
