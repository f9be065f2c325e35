#include "CommandLine.h"

#include "app/AppDelegate.h"
#include "app/AppUpdates.h"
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

#include <QTimer>

#include <functional>

namespace CommandLine {

namespace {

    struct Step {
        QStringList options; // any one of them runs the step, once
        // What runs; empty for the modes that are not built yet. Until then their
        // options are recognised (they make a check launch) and do nothing.
        std::function<void(AppDelegate&)> run;
    };

    void openSettings(AppDelegate& delegate)
    {
        delegate.showSettings();
        if (!has(delegate.arguments(), previewSettings) && !has(delegate.arguments(), snapshotSettings))
            return;
        PreviewModes::clearSettingsSnapshot();
        QTimer::singleShot(settingsSnapshotDelayMs, &delegate, [&delegate] {
            PreviewModes::settingsSnapshot(
                PreviewModes::loginStatus(delegate.loginItems().message(),
                                          delegate.defaults().boolean(TilloryPreferences::launchAtLogin)),
                delegate.settingsWindow());
        });
    }

    bool showOnRoll(AppDelegate& delegate, ReceiptView* receipt)
    {
        return delegate.roll().showTicket(ReceiptRoll::hold(receipt), std::nullopt, true);
    }

    void previewSummaries(AppDelegate& delegate)
    {
        PreviewModes::clearSummaryPreviews();
        showOnRoll(delegate, new ReceiptView(SalesSummary::dummy(SummaryPeriod::monthly, delegate.defaults())));
        ReceiptView sale(Order::dummy(QStringLiteral("Stripe"), delegate.defaults()));
        PreviewModes::writePreview(sale, PreviewModes::salePreviewFile, PreviewModes::salePreviewSize);
        for (SummaryPeriod period : SummaryPeriods::all) {
            ReceiptView summary(SalesSummary::dummy(period, delegate.defaults()));
            PreviewModes::writePreview(summary, PreviewModes::summaryPreviewFile(period),
                                       PreviewModes::summaryPreviewSize);
        }
    }

    void startPostCheck(AppDelegate& delegate)
    {
        PostCheck::clearOutputs();
        showOnRoll(delegate, new ReceiptView(Order::dummy(QStringLiteral("Stripe"), delegate.defaults())));
        QTimer::singleShot(postCheckDelayMs, &delegate, [&delegate] {
            const std::vector<ReceiptHandle>& receipts = delegate.roll().receipts();
            PostCheck::start(receipts.empty() ? nullptr : receipts.back().get());
        });
    }

    void startRollCheck(AppDelegate& delegate)
    {
        RollCheck::clearReport();
        for (const char* provider : { "Stripe", "Dodo Payments", "Polar" })
            showOnRoll(delegate, new ReceiptView(Order::dummy(QString::fromLatin1(provider), delegate.defaults())));
        QTimer::singleShot(rollCheckDelayMs, &delegate, [&delegate] {
            RollCheck::Subject subject;
            subject.roll = &delegate.roll();
            subject.saleCount = [&delegate] { return delegate.history().sales().size(); };
            subject.undoEnabled = [&delegate] {
                return delegate.menuActions().validate(MenuAction::undoDismissedReceipt, QVariant());
            };
            subject.closeAllEnabled = [&delegate] {
                return delegate.menuActions().validate(MenuAction::closeAllReceipts, QVariant());
            };
            RollCheck::start(std::move(subject));
        });
    }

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
            { { previewAchievements },
              [](AppDelegate& delegate) { CheckModes::previewAchievements(delegate.defaults()); } },
            { { settings, previewSettings, snapshotSettings }, [](AppDelegate& delegate) { openSettings(delegate); } },
            { { verifySettings }, [](AppDelegate&) { SettingsChecks::run(); } },
            { { verifyAnalytics }, [](AppDelegate&) { AnalyticsChecks::run(); } },
            { { previewAnalytics }, [](AppDelegate& delegate) { CheckModes::previewAnalytics(delegate); } },
            { { verifyPayments }, [](AppDelegate&) { PaymentChecks::run(); } },
            { { verifyUpdates }, [](AppDelegate&) { AppUpdates::verify(); } },
            { { verifyLifecycle }, [](AppDelegate& delegate) { CheckModes::verifyLifecycle(delegate); } },
            { { postEditor }, [](AppDelegate& delegate) { PostEditorModes::openForNewestReceipt(delegate); } },
            { { previewSummary }, [](AppDelegate& delegate) { previewSummaries(delegate); } },
            { { verifyPost }, [](AppDelegate& delegate) { startPostCheck(delegate); } },
            { { verifyRoll }, [](AppDelegate& delegate) { startRollCheck(delegate); } },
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
