/*
 * Implements the menu commands and the date dialog behind the custom report. perform() first runs
 * validate() again, then routes the action to one handler. Handlers reach the application only
 * through the Services references: reprints go straight to the roll, and period summaries are
 * enqueued on the notification queue. Analytics reports and sync-all run as coroutines that check
 * a QPointer after each await, in case the object is destroyed meanwhile. Failures and empty
 * results are reported with the blocking notice().
 */
#include "MenuActions.h"

#include "app/AppStores.h"
#include "app/AppUpdates.h"
#include "app/AppWindows.h"
#include "app/ReceiptOrders.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

// MARK: Custom-period dialog

CustomPeriodDialog::CustomPeriodDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tillory"));
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    auto* message = new QLabel(QStringLiteral("Print Report"), this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("Choose the dates to include in the report."), this));

    // The two pickers show the date only; each opens a calendar.
    const QDate today = QDate::currentDate();
    auto picker = [this](const QDate& date) {
        auto* edit = new QDateEdit(date, this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumWidth(210);
        return edit;
    };
    // Going back six days gives a seven-day span ending today; the fallback keeps the picker on a
    // valid date if stepping back would leave the calendar's range.
    from_ = picker(today.addDays(-6).isValid() ? today.addDays(-6) : today);
    through_ = picker(today);
    auto* dates = new QGridLayout();
    dates->setHorizontalSpacing(10);
    dates->setContentsMargins(0, 8, 0, 8);
    auto* fromLabel = new QLabel(QStringLiteral("From"), this);
    auto* throughLabel = new QLabel(QStringLiteral("Through"), this);
    fromLabel->setMinimumWidth(68);
    dates->addWidget(fromLabel, 0, 0);
    dates->addWidget(from_, 0, 1);
    dates->addWidget(throughLabel, 1, 0);
    dates->addWidget(through_, 1, 1);
    layout->addLayout(dates);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* print = buttons->addButton(QStringLiteral("Print Report"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Print is the default button, so Return accepts the dialog; accepted and rejected end exec()
    // with Accepted or Rejected, which chooseCustomReportPeriod checks.
    print->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QDate CustomPeriodDialog::from() const
{
    return from_->date();
}

QDate CustomPeriodDialog::through() const
{
    return through_->date();
}

// MARK: Menu actions

MenuActions::MenuActions(Services services, QObject* parent)
    : QObject(parent)
    , services_(services)
{
}

void MenuActions::notice(const QString& message, const QString& informativeText)
{
    // exec() runs a nested event loop and returns only after OK, so the caller continues once the
    // user has dismissed the message.
    QMessageBox alert(QMessageBox::NoIcon, QStringLiteral("Tillory"), message, QMessageBox::Ok);
    alert.setInformativeText(informativeText);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

StatusMenuState MenuActions::statusMenuState() const
{
    // The state holds pointers to the history and the defaults rather than their contents, so it
    // is only valid while the services live; each connected flag just means that source has at
    // least one connection.
    StatusMenuState state;
    state.history = &services_.stores.history();
    state.defaults = &services_.defaults;
    state.stripeConnected = !services_.sources.stripe.connections().isEmpty();
    state.dodoConnected = !services_.sources.dodo.connections().isEmpty();
    state.polarConnected = !services_.sources.polar.connections().isEmpty();
    state.analytics = services_.analytics.connections();
    state.analyticsBusy = services_.analytics.busy();
    state.canUndo = services_.roll.canUndo();
    state.now = Clock::now();
    return state;
}

bool MenuActions::validate(MenuAction action, const QVariant& representedObject) const
{
    switch (action) {
    case MenuAction::printAnalytics: {
        // A report being fetched cannot be asked for twice.
        const QStringList texts = representedObject.typeId() == QMetaType::QStringList
            ? representedObject.toStringList()
            : QStringList();
        // A non-list object, or an empty list, leaves the item enabled; printAnalytics then
        // ignores any object that is not exactly two strings.
        if (!texts.isEmpty())
            return !services_.analytics.busy().contains(texts.first());
        return true;
    }
    case MenuAction::undoDismissedReceipt:
        return services_.roll.canUndo();
    case MenuAction::closeAllReceipts:
        // Closing is offered while the roll shows receipts or the queue still holds some waiting
        // to print.
        return !services_.roll.receipts().empty() || services_.stores.notifications().pendingCount() > 0;
    case MenuAction::syncAllSources:
        // Disabled while any sync runs, so a second sync-all cannot start while one is under way.
        return services_.sources.anyConnected() && !services_.sources.anySyncing();
    default:
        return true;
    }
}

void MenuActions::perform(MenuAction action, const QVariant& representedObject)
{
    // Checked again because the menu was built earlier and its enabled state may be out of date,
    // for example when a report has started fetching since then.
    if (!validate(action, representedObject))
        return;
    switch (action) {
    case MenuAction::none:
        return;
    case MenuAction::openReceiptsFromMenu:
        return openReceiptsFromMenu();
    case MenuAction::showLatestReceiptFromMenu:
        return showLatestReceiptFromMenu(representedObject);
    case MenuAction::printReceipt:
        return printReceipt();
    case MenuAction::printAnalytics:
        return printAnalytics(representedObject);
    case MenuAction::printSummary:
        return printSummary(representedObject);
    case MenuAction::chooseCustomReportPeriod:
        return chooseCustomReportPeriod();
    case MenuAction::toggleReceiptPause:
        return toggleReceiptPause();
    case MenuAction::syncAllSources:
        return syncAllSources();
    case MenuAction::undoDismissedReceipt:
        return services_.roll.undoDismissedReceipt();
    case MenuAction::closeAllReceipts:
        return services_.roll.closeAllReceipts();
    case MenuAction::showSettings:
        return services_.windows.showSettings();
    case MenuAction::showConnectSettings:
        return services_.windows.showConnectSettings();
    case MenuAction::showAnalyticsSettings:
        return services_.windows.showAnalyticsSettings();
    case MenuAction::showMilestoneSettings:
        return services_.windows.showMilestoneSettings();
    case MenuAction::checkForUpdates:
        return checkForUpdates();
    case MenuAction::terminate:
        QCoreApplication::quit();
        return;
    }
}

void MenuActions::showLatestReceipt(const std::optional<QString>& provider)
{
    const bool connected = services_.sources.anyConnected();
    const RecordedSale* latest = nullptr;
    // With no source connected the loop is skipped, and the empty-state receipt below is shown
    // even if the history holds old sales.
    if (connected) {
        for (const RecordedSale& sale : services_.stores.history().sales()) {
            if (sale.demo)
                continue;
            // With a provider given, a sale that has no provider, or has one that sameProvider
            // does not match, is passed over.
            if (provider && !(sale.provider && StatusMenu::sameProvider(*sale.provider, *provider)))
                continue;
            // Strict comparison: among sales sharing the newest date, the first one met in the
            // history is kept.
            if (!latest || sale.date > latest->date)
                latest = &sale;
        }
    }
    if (latest) {
        services_.roll.showTicket(new ReceiptView(ReceiptOrders::reprint(*latest)));
        services_.roll.playReceiptSound();
        return;
    }
    // A per-provider request never falls back to the empty-state receipt; it explains itself in a
    // notice instead, also when nothing is connected.
    if (provider) {
        notice(QStringLiteral("No receipt from %1 yet").arg(*provider),
               QStringLiteral("A receipt from this payment source will appear after its first synced sale."));
        return;
    }
    // No sale to reprint: a receipt describing the connection state is shown instead, built from
    // whether any source is connected, whether any is syncing, and the first connection's status.
    services_.roll.showTicket(
        new ReceiptView(false, connected, services_.sources.anySyncing(), services_.sources.firstConnectionStatus()));
}

void MenuActions::openReceiptsFromMenu()
{
    QWidget* panel = services_.roll.receiptPanel();
    // Only when the panel exists and holds receipts; an absent or empty panel falls through to
    // printing the latest receipt.
    if (panel && !services_.roll.receipts().empty()) {
        // Forward without taking the focus from whatever the user works in.
        panel->show();
        panel->raise();
        return;
    }
    showLatestReceipt(std::nullopt);
}

void MenuActions::showLatestReceiptFromMenu(const QVariant& representedObject)
{
    if (representedObject.typeId() == QMetaType::QString)
        showLatestReceipt(representedObject.toString());
    else
        showLatestReceipt(std::nullopt);
}

void MenuActions::printAnalytics(const QVariant& representedObject)
{
    if (representedObject.typeId() != QMetaType::QStringList)
        return;
    const QStringList texts = representedObject.toStringList();
    // Needs exactly the connection id and the raw day value; an unknown day value makes
    // fromRawValue return nothing, and the item then does nothing.
    if (texts.size() != 2)
        return;
    if (const std::optional<AnalyticsDay> day = AnalyticsDays::fromRawValue(texts[1]))
        requestAnalyticsSummary(texts[0], *day);
}

void MenuActions::printSummary(const QVariant& representedObject)
{
    if (representedObject.typeId() != QMetaType::QString)
        return;
    if (const std::optional<SummaryPeriod> period = SummaryPeriods::fromRawValue(representedObject.toString()))
        requestSummary(*period);
}

std::optional<QDateTime> MenuActions::periodEnd(SummaryPeriod period, const QDateTime& now)
{
    // Works in the system time zone, so day, week, month and year boundaries are local; the first
    // day after the period is then turned into its midnight.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = now.toTimeZone(zone).date();
    QDate next;
    switch (period) {
    case SummaryPeriod::daily:
        next = today.addDays(1);
        break;
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: on a Wednesday (3) this adds 5 and on a
    // Sunday (7) adds 1, landing on the next Monday; on a Monday it adds 7.
    case SummaryPeriod::weekly:
        // Weeks start on Monday.
        next = today.addDays(8 - today.dayOfWeek());
        break;
    case SummaryPeriod::monthly:
        // The first of this month plus one month: in month 12 this gives the first of month 1 of
        // the following year.
        next = QDate(today.year(), today.month(), 1).addMonths(1);
        break;
    case SummaryPeriod::yearly:
        next = QDate(today.year() + 1, 1, 1);
        break;
    }
    // An invalid date has no valid start of day, and the period then has no end.
    const QDateTime end = next.startOfDay(zone);
    if (!end.isValid())
        return std::nullopt;
    return end;
}

void MenuActions::requestSummary(SummaryPeriod period)
{
    const std::optional<QDateTime> end = periodEnd(period, Clock::now());
    if (!end)
        return;
    // Demo summaries are dropped; any exception while building the summaries ends in the failure
    // notice before anything is enqueued.
    std::vector<SalesSummary> real;
    try {
        for (SalesSummary& summary : services_.stores.history().summaries(period, *end)) {
            if (!summary.isDemo)
                real.push_back(std::move(summary));
        }
    } catch (const std::exception&) {
        notice(summaryFailedMessage, summaryFailedText);
        return;
    }
    // Only demo summaries, or none at all, both count as no sales.
    if (real.empty()) {
        notice(noSalesMessage, noSalesPeriodText);
        return;
    }
    for (const SalesSummary& summary : real)
        services_.stores.notifications().enqueue(ReceiptNotification::summary(summary), true);
}

void MenuActions::chooseCustomReportPeriod()
{
    // exec() blocks until Print or Cancel; closing the window counts as a rejection.
    CustomPeriodDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Both dates become midnight in the system zone; how the Through day itself is covered is left
    // to customSummaries.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    printCustomSummary(dialog.from().startOfDay(zone), dialog.through().startOfDay(zone));
}

void MenuActions::printCustomSummary(const QDateTime& from, const QDateTime& through)
{
    std::vector<SalesSummary> summaries;
    try {
        summaries = services_.stores.history().customSummaries(from, through);
    } catch (const std::exception&) {
        notice(summaryFailedMessage, summaryFailedText);
        return;
    }
    if (summaries.empty()) {
        notice(noSalesMessage, noSalesCustomText);
        return;
    }
    for (const SalesSummary& summary : summaries)
        services_.stores.notifications().enqueue(ReceiptNotification::summary(summary), true);
}

void MenuActions::requestAnalyticsSummary(const QString& id, AnalyticsDay day)
{
    analyticsReport(id, day);
}

QCoro::Task<> MenuActions::analyticsReport(QString id, AnalyticsDay day)
{
    // Guards the code after the await: if this object is destroyed while the report is fetched,
    // the coroutine ends without touching it.
    QPointer<MenuActions> self(this);
    co_await services_.analytics.printDaily(id, day);
    if (!self)
        co_return;
    // Errors are keyed by connection id; only an entry for this id produces a notice, so a fetch
    // without an error ends silently.
    const QHash<QString, QString>& errors = self->services_.analytics.errors();
    if (const auto error = errors.constFind(id); error != errors.cend())
        notice(QStringLiteral("Google Analytics"), *error);
}

void MenuActions::toggleReceiptPause()
{
    Defaults& defaults = services_.defaults;
    // The queue is flushed with the current time only after the new value is stored, so the flush
    // sees the updated pause setting.
    defaults.set(TilloryPreferences::pauseReceipts, !defaults.boolean(TilloryPreferences::pauseReceipts));
    services_.stores.notifications().flush(Clock::now());
}

void MenuActions::syncAllSources()
{
    syncEverything();
}

void MenuActions::checkForUpdates()
{
    services_.windows.showSettingsPage(SettingsPage::updates);
    AppUpdates::shared().check();
}

QCoro::Task<> MenuActions::syncEverything()
{
    QPointer<MenuActions> self(this);
    // Each source's list is read when its turn comes, so connections added in
    // the meantime are synced too.
    // The sources outlive the actions.
    const QList<PaymentSource*> sources = services_.sources.all();
    for (PaymentSource* source : sources) {
        for (const QString& id : source->connectionIDs()) {
            co_await source->sync(id, true);
            // The object may be gone after any await, and the loop then stops instead of starting
            // the next connection's sync.
            if (!self)
                co_return;
        }
    }
}
