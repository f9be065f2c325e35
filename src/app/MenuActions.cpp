#include "MenuActions.h"

#include "app/AppDelegate.h"
#include "app/AppUpdates.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/roll/PaperNotifications.h"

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

MenuActions::MenuActions(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , delegate_(delegate)
{
}

void MenuActions::notice(const QString& message, const QString& informativeText)
{
    QMessageBox alert(QMessageBox::NoIcon, QStringLiteral("Tillory"), message, QMessageBox::Ok);
    alert.setInformativeText(informativeText);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

bool MenuActions::anySourceConnected() const
{
    const QList<PaymentSource*> sources = delegate_.paymentSources();
    return std::any_of(sources.begin(), sources.end(),
                       [](const PaymentSource* source) { return !source->connectionIDs().isEmpty(); });
}

StatusMenuState MenuActions::statusMenuState() const
{
    StatusMenuState state;
    state.history = &delegate_.history();
    state.defaults = &delegate_.defaults();
    state.stripeConnected = !delegate_.stripe().connections().isEmpty();
    state.dodoConnected = !delegate_.dodo().connections().isEmpty();
    state.polarConnected = !delegate_.polar().connections().isEmpty();
    state.analytics = delegate_.analytics().connections();
    state.analyticsBusy = delegate_.analytics().busy();
    state.canUndo = delegate_.roll().canUndo();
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
        if (!texts.isEmpty())
            return !delegate_.analytics().busy().contains(texts.first());
        return true;
    }
    case MenuAction::undoDismissedReceipt:
        return delegate_.roll().canUndo();
    case MenuAction::closeAllReceipts:
        return !delegate_.roll().receipts().empty() || delegate_.notifications().pendingCount() > 0;
    case MenuAction::syncAllSources:
        if (!anySourceConnected())
            return false;
        for (const PaymentSource* source : delegate_.paymentSources()) {
            if (!source->syncing().isEmpty())
                return false;
        }
        return true;
    default:
        return true;
    }
}

void MenuActions::perform(MenuAction action, const QVariant& representedObject)
{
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
        return delegate_.printReceipt();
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
        return delegate_.roll().undoDismissedReceipt();
    case MenuAction::closeAllReceipts:
        return delegate_.roll().closeAllReceipts();
    case MenuAction::showSettings:
        return delegate_.showSettings();
    case MenuAction::showConnectSettings:
        return delegate_.showConnectSettings();
    case MenuAction::showAnalyticsSettings:
        return delegate_.showAnalyticsSettings();
    case MenuAction::showMilestoneSettings:
        return delegate_.showMilestoneSettings();
    case MenuAction::checkForUpdates:
        return delegate_.checkForUpdates();
    case MenuAction::terminate:
        QCoreApplication::quit();
        return;
    }
}

void MenuActions::openReceiptsFromMenu()
{
    QWidget* panel = delegate_.roll().receiptPanel();
    if (panel && !delegate_.roll().receipts().empty()) {
        // Forward without taking the focus from whatever the user works in.
        panel->show();
        panel->raise();
        return;
    }
    delegate_.showLatestReceipt(std::nullopt);
}

void MenuActions::showLatestReceiptFromMenu(const QVariant& representedObject)
{
    if (representedObject.typeId() == QMetaType::QString)
        delegate_.showLatestReceipt(representedObject.toString());
    else
        delegate_.showLatestReceipt(std::nullopt);
}

void MenuActions::printAnalytics(const QVariant& representedObject)
{
    if (representedObject.typeId() != QMetaType::QStringList)
        return;
    const QStringList texts = representedObject.toStringList();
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
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = now.toTimeZone(zone).date();
    QDate next;
    switch (period) {
    case SummaryPeriod::daily:
        next = today.addDays(1);
        break;
    case SummaryPeriod::weekly:
        // Weeks start on Monday.
        next = today.addDays(8 - today.dayOfWeek());
        break;
    case SummaryPeriod::monthly:
        next = QDate(today.year(), today.month(), 1).addMonths(1);
        break;
    case SummaryPeriod::yearly:
        next = QDate(today.year() + 1, 1, 1);
        break;
    }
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
    std::vector<SalesSummary> real;
    try {
        for (SalesSummary& summary : delegate_.history().summaries(period, *end)) {
            if (!summary.isDemo)
                real.push_back(std::move(summary));
        }
    } catch (const std::exception&) {
        notice(summaryFailedMessage, summaryFailedText);
        return;
    }
    if (real.empty()) {
        notice(noSalesMessage, noSalesPeriodText);
        return;
    }
    for (const SalesSummary& summary : real)
        delegate_.notifications().enqueue(ReceiptNotification::summary(summary), true);
}

void MenuActions::chooseCustomReportPeriod()
{
    CustomPeriodDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    printCustomSummary(dialog.from().startOfDay(zone), dialog.through().startOfDay(zone));
}

void MenuActions::printCustomSummary(const QDateTime& from, const QDateTime& through)
{
    std::vector<SalesSummary> summaries;
    try {
        summaries = delegate_.history().customSummaries(from, through);
    } catch (const std::exception&) {
        notice(summaryFailedMessage, summaryFailedText);
        return;
    }
    if (summaries.empty()) {
        notice(noSalesMessage, noSalesCustomText);
        return;
    }
    for (const SalesSummary& summary : summaries)
        delegate_.notifications().enqueue(ReceiptNotification::summary(summary), true);
}

void MenuActions::requestAnalyticsSummary(const QString& id, AnalyticsDay day)
{
    analyticsReport(id, day);
}

QCoro::Task<> MenuActions::analyticsReport(QString id, AnalyticsDay day)
{
    QPointer<AppDelegate> delegate(&delegate_);
    co_await delegate_.analytics().printDaily(id, day);
    if (!delegate)
        co_return;
    const QHash<QString, QString>& errors = delegate->analytics().errors();
    if (const auto error = errors.constFind(id); error != errors.cend())
        notice(QStringLiteral("Google Analytics"), *error);
}

void MenuActions::toggleReceiptPause()
{
    Defaults& defaults = delegate_.defaults();
    defaults.set(TilloryPreferences::pauseReceipts, !defaults.boolean(TilloryPreferences::pauseReceipts));
    delegate_.notifications().flush(Clock::now());
}

void MenuActions::syncAllSources()
{
    syncEverything();
}

QCoro::Task<> MenuActions::syncEverything()
{
    QPointer<AppDelegate> delegate(&delegate_);
    if (!delegate)
        co_return;
    // Each source's list is read when its turn comes, so connections added in
    // the meantime are synced too.
    // The sources live as long as the delegate.
    const QList<PaymentSource*> sources = delegate->paymentSources();
    for (PaymentSource* source : sources) {
        for (const QString& id : source->connectionIDs()) {
            co_await source->sync(id, true);
            if (!delegate)
                co_return;
        }
    }
}
