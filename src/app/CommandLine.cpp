/*
 * Reads the launch arguments and runs the check, preview and settings modes they name. A static
 * table of steps, each with its options and an action, fixes the order of running whatever the
 * order on the command line. scheduled() lists which options will act, with the sound check first,
 * and dispatch() runs each matching step once. The sound check is started separately, through
 * runSoundCheck(). Helpers answer single questions about the arguments: whether an option is
 * present, the export folder and the starting settings page.
 */
#include "CommandLine.h"

#include "app/AppStores.h"
#include "app/AppUpdates.h"
#include "app/AppWindows.h"
#include "app/CheckModes.h"
#include "app/MenuActions.h"
#include "app/PostEditorModes.h"
#include "checks/AnalyticsChecks.h"
#include "checks/PaymentChecks.h"
#include "checks/PostCheck.h"
#include "checks/PreviewModes.h"
#include "checks/RollCheck.h"
#include "checks/SettingsChecks.h"
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QTimer>

#include <functional>

namespace CommandLine {

namespace {

    struct Step {
        QStringList options; // any one of them runs the step, once
        // What runs; empty for the modes that are not built yet. Until then their
        // options are recognised (they make a check launch) and do nothing.
        std::function<void(const Services&)> run;
    };

    // Any of the three settings options opens the window; only the preview and snapshot options
    // also take a delayed snapshot.
    void openSettings(const Services& services)
    {
        services.windows.showSettings();
        if (!has(services.arguments, previewSettings) && !has(services.arguments, snapshotSettings))
            return;
        // The earlier snapshot is cleared now, so a run that fails before the timer fires leaves
        // no stale file behind.
        PreviewModes::clearSettingsSnapshot();
        AppWindows& windows = services.windows;
        LoginItemSettings& loginItems = services.loginItems;
        Defaults& defaults = services.defaults;
        // Using the windows object as the timer's context means the lambda is dropped if it is
        // destroyed first. The captured login items and defaults must still be alive when the
        // timer fires.
        QTimer::singleShot(settingsSnapshotDelayMs, &windows, [&windows, &loginItems, &defaults] {
            PreviewModes::settingsSnapshot(
                PreviewModes::loginStatus(loginItems.message(), defaults.boolean(TilloryPreferences::launchAtLogin)),
                windows.settingsWindow());
        });
    }

    void previewSummaries(const Services& services)
    {
        // The monthly summary goes on the roll; the files written cover the sale and every period
        // in SummaryPeriods::all.
        PreviewModes::clearSummaryPreviews();
        services.roll.showTicket(new ReceiptView(SalesSummary::dummy(SummaryPeriod::monthly, services.defaults)));
        ReceiptView sale(Order::dummy(QStringLiteral("Stripe"), services.defaults));
        PreviewModes::writePreview(sale, PreviewModes::salePreviewFile, PreviewModes::salePreviewSize);
        for (SummaryPeriod period : SummaryPeriods::all) {
            ReceiptView summary(SalesSummary::dummy(period, services.defaults));
            PreviewModes::writePreview(summary, PreviewModes::summaryPreviewFile(period),
                                       PreviewModes::summaryPreviewSize);
        }
    }

    void startPostCheck(const Services& services)
    {
        // Old outputs are cleared before the check begins, so the results come only from this run.
        PostCheck::clearOutputs();
        ReceiptRoll& roll = services.roll;
        roll.showTicket(new ReceiptView(Order::dummy(QStringLiteral("Stripe"), services.defaults)));
        PostCheck::startAfter(roll, postCheckDelayMs);
    }

    void startRollCheck(const Services& services)
    {
        RollCheck::clearReport();
        ReceiptRoll& roll = services.roll;
        // One demonstration ticket per provider puts three receipts on the roll before the check
        // starts.
        for (const char* provider : { "Stripe", "Dodo Payments", "Polar" })
            roll.showTicket(new ReceiptView(Order::dummy(QString::fromLatin1(provider), services.defaults)));
        AppStores& stores = services.stores;
        MenuActions& actions = services.actions;
        // The stages run on the roll's timers: the application takes the actions
        // and the stores down with the roll, before any of them could run again.
        RollCheck::Subject subject;
        subject.roll = &roll;
        subject.saleCount = [&stores] { return stores.history().sales().size(); };
        subject.undoEnabled = [&actions] { return actions.validate(MenuAction::undoDismissedReceipt, QVariant()); };
        subject.closeAllEnabled = [&actions] { return actions.validate(MenuAction::closeAllReceipts, QVariant()); };
        RollCheck::start(std::move(subject), rollCheckDelayMs);
    }

    CheckModes::LifecycleSubject lifecycleSubject(const Services& services)
    {
        // The applySettings function is copied into the subject; the other members refer to the
        // shared services.
        return { services.defaults, services.statusItem, services.windows, services.loginItems,
                 services.applySettings };
    }

    // The order start-up runs the options in, whatever their order on the command line.
    const std::vector<Step>& steps()
    {
        // Built once, on first use; its order is the run order for both scheduled() and
        // dispatch().
        static const std::vector<Step> table {
            { { preview }, [](const Services& s) { CheckModes::previewSale(s.roll, s.defaults); } },
            { { exportHomepage },
              [](const Services& s) {
                  // Without a usable folder after the option, this step does nothing.
                  if (const std::optional<QString> folder = exportHomepageFolder(s.arguments))
                      CheckModes::exportHomepage(*folder);
              } },
            { { previewMilestone }, [](const Services& s) { CheckModes::previewMilestone(s.roll, s.defaults); } },
            { { previewAchievements }, [](const Services& s) { CheckModes::previewAchievements(s.defaults); } },
            { { settings, previewSettings, snapshotSettings }, [](const Services& s) { openSettings(s); } },
            { { verifySettings }, [](const Services&) { SettingsChecks::run(); } },
            { { verifyAnalytics }, [](const Services&) { AnalyticsChecks::run(); } },
            { { previewAnalytics }, [](const Services& s) { CheckModes::previewAnalytics(s.roll); } },
            { { verifyPayments }, [](const Services&) { PaymentChecks::run(); } },
            { { verifyUpdates }, [](const Services&) { AppUpdates::verify(); } },
            { { verifyLifecycle }, [](const Services& s) { CheckModes::verifyLifecycle(lifecycleSubject(s)); } },
            { { postEditor }, [](const Services& s) { PostEditorModes::openForNewestReceipt(s.roll, s.actions); } },
            { { previewSummary }, [](const Services& s) { previewSummaries(s); } },
            { { verifyPost }, [](const Services& s) { startPostCheck(s); } },
            { { verifyRoll }, [](const Services& s) { startRollCheck(s); } },
        };
        return table;
    }

    std::optional<QString> firstPresent(const QStringList& arguments, const QStringList& options)
    {
        // The first option in the step's list that appears is returned, so the step's own order
        // decides which one is reported.
        for (const QString& option : options) {
            if (has(arguments, option))
                return option;
        }
        return std::nullopt;
    }

} // namespace

bool has(const QStringList& arguments, const QString& option)
{
    // The match is exact and case-sensitive against whole arguments; a prefix or a "--opt=value"
    // form does not match.
    return arguments.contains(option, Qt::CaseSensitive);
}

std::optional<QString> exportHomepageFolder(const QStringList& arguments)
{
    const qsizetype index = arguments.indexOf(exportHomepage);
    // Only the first occurrence counts, and it must be followed by another argument.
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
    // When both page options are given, the sources page wins over the receipt page.
    if (has(arguments, settingsSources))
        return SettingsPage::sources;
    if (has(arguments, settingsReceipt))
        return SettingsPage::receipt;
    return SettingsPage::general;
}

QStringList scheduled(const QStringList& arguments)
{
    QStringList options;
    // The sound check is not in the table because it runs through runSoundCheck(), but it is still
    // listed first.
    if (has(arguments, verifySounds))
        options.append(verifySounds);
    for (const Step& step : steps()) {
        // At most one option per step is listed, so a step named by several of its options appears
        // once.
        if (const std::optional<QString> option = firstPresent(arguments, step.options))
            options.append(*option);
    }
    return options;
}

void runSoundCheck(const Services& services)
{
    if (has(services.arguments, verifySounds))
        CheckModes::verifySounds(services.roll);
}

void dispatch(const Services& services)
{
    for (const Step& step : steps()) {
        // A step with an empty action is skipped even when its option is present, and each step
        // runs at most once however many of its options are given.
        if (step.run && firstPresent(services.arguments, step.options))
            step.run(services);
    }
}

} // namespace CommandLine
