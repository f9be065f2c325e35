/*
 * Assembles the settings window from the sidebar and the page column, and keeps its state: the
 * page shown, the one open sheet and the one alert. A sidebar click reaches setPage, which builds
 * a fresh page body through buildPage and hands it to the column. Signals from the services re-run
 * refreshSidebarStatus and refreshStorageWarning, and both also run once in the constructor. Each
 * service pointer is checked before use, so a missing service leaves its part empty or inert.
 */
#include "settings/SettingsView.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/SalesHistory.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/roll/PaperNotifications.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/PaymentProviderBindings.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsPageColumn.h"
#include "settings/SettingsSidebar.h"
#include "settings/SheetParts.h"
#include "settings/StripeSheets.h"
#include "settings/analytics/AnalyticsConnectView.h"
#include "settings/analytics/AnalyticsConnectionsView.h"

#include "settings/pages/GeneralPage.h"
#include "settings/pages/PrivacyPage.h"
#include "settings/pages/ReceiptPage.h"
#include "settings/pages/SummariesPage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QUrl>

// MARK: - View

SettingsView::SettingsView(Defaults& defaults, SettingsServices services, std::optional<SettingsPage> initialPage,
                           SettingsPage page, QColor accent, QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
    , services_(services)
    , page_(initialPage.value_or(page))
    , accent_(accent)
{
    AppTheme::applyWindowLook(this, accent_);
    setFixedSize(820, 640);

    QHBoxLayout* row = rowLayout(this, 0);
    sidebar_ = new SettingsSidebar(accent_, this);
    // The sidebar only asks for a page. setPage decides whether anything changes and then updates
    // the sidebar through select.
    connect(sidebar_, &SettingsSidebar::pageChosen, this, &SettingsView::setPage);
    row->addWidget(sidebar_);
    auto* rule = new QWidget(this);
    fillBackground(rule, AppTheme::border());
    rule->setFixedWidth(1);
    row->addWidget(rule);
    column_ = new SettingsPageColumn(accent_, this);
    // Without a history service the button does nothing.
    connect(column_->openDataFolderButton(), &QAbstractButton::clicked, this, [this] {
        // The history's folder, which in normal runs also holds the queue.
        if (services_.history)
            QDesktopServices::openUrl(QUrl::fromLocalFile(services_.history->directory()));
    });
    row->addWidget(column_, 1);

    if (services_.history)
        connect(services_.history, &SalesHistory::storageMessageChanged, this, &SettingsView::refreshStorageWarning);
    if (services_.notifications)
        connect(services_.notifications, &PaperNotifications::storageMessageChanged, this,
                &SettingsView::refreshStorageWarning);
    if (services_.dodo)
        connect(services_.dodo, &DodoPayments::connectionsChanged, this, &SettingsView::refreshSidebarStatus);
    if (services_.stripe)
        connect(services_.stripe, &StripePayments::connectionsChanged, this, &SettingsView::refreshSidebarStatus);
    if (services_.polar)
        connect(services_.polar, &PolarPayments::connectionsChanged, this, &SettingsView::refreshSidebarStatus);
    if (services_.analytics)
        connect(services_.analytics, &GoogleAnalytics::changed, this, &SettingsView::refreshSidebarStatus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &SettingsView::applicationStateChanged);

    // These first runs make the status and the warning correct before any service emits. showPage
    // comes last and builds the start page; it does not emit pageChanged.
    refreshSidebarStatus();
    refreshStorageWarning();
    showPage();
}

SettingsView::~SettingsView()
{
    // Sheets and the alert belong to this view's state: they go with it.
    delete sheet_.data();
    delete alert_.data();
}

QWidget* SettingsView::buildUpdatesPage()
{
    // Without the hook the body is null, so the column shows the page header only. The hook itself
    // may return null, which leaves the card with its title and no row.
    if (!services_.updatesContent)
        return nullptr;
    auto* card = new SettingsCard(QStringLiteral("App updates"));
    if (QWidget* body = services_.updatesContent(card->surface()))
        card->addRow(body);
    return card;
}

QWidget* SettingsView::buildConnectPage()
{
    // The callbacks are handed to ConnectPage and may run after this view is destroyed. The
    // QPointer check turns them into no-ops in that case.
    const QPointer<SettingsView> self(this);
    const auto onError = [self](const QString& message) {
        if (self)
            self->showPaymentSourceError(message);
    };
    // The factory gets the view as its parent widget, and whatever it returns goes through
    // presentSheet's one-sheet rule.
    const PresentSheet present = [self](const std::function<QDialog*(QWidget*)>& make) {
        if (self)
            self->presentSheet(make(self));
    };
    auto* page = new ConnectPage(paymentProviderBindings(services_.stripe, services_.dodo, services_.polar, present),
                                 services_.history, services_.analytics, defaults_, onError);
    // qobject_cast gives null when the analytics section is some other widget or is absent, so
    // these signals are wired only when the section is an AnalyticsConnectionsView.
    if (auto* websites = qobject_cast<AnalyticsConnectionsView*>(page->analyticsSection())) {
        connect(websites, &AnalyticsConnectionsView::failed, this,
                [this](const QString& message) { showAlert(QStringLiteral("Google Analytics"), message); });
        connect(websites, &AnalyticsConnectionsView::connectRequested, this, &SettingsView::openAnalyticsConnect);
    }
    return page;
}

QWidget* SettingsView::buildPage(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general:
        return new GeneralPage(defaults_, services_.loginItems);
    case SettingsPage::updates:
        return buildUpdatesPage();
    case SettingsPage::sources:
        return buildConnectPage();
    case SettingsPage::receipt:
        return new ReceiptPage(defaults_, services_.loginItems);
    case SettingsPage::summaries:
        return new SummariesPage(defaults_, services_.loginItems);
    case SettingsPage::privacy:
        return new PrivacyPage(defaults_, services_.loginItems);
    }
    return nullptr;
}

void SettingsView::showPage()
{
    // The row is checked before the page is built, so the sidebar and the header always show the
    // same page.
    sidebar_->select(page_);
    // A page is built afresh each time it is shown, like a page that appears
    // anew: collapsed details, controls read from the store.
    column_->showPage(page_, buildPage(page_));
}

void SettingsView::setPage(SettingsPage page)
{
    // Choosing the page that is already shown does nothing, so its state, such as scroll position
    // or expanded details, is kept. pageChanged is emitted only after the new page is on screen.
    if (page == page_)
        return;
    page_ = page;
    showPage();
    Q_EMIT pageChanged(page_);
}

QWidget* SettingsView::pageWidget() const
{
    return column_->pageWidget();
}

ConnectPage* SettingsView::connectPage() const
{
    QWidget* holder = pageWidget();
    // The search looks only at direct children because the holder contains the page itself. On any
    // page other than sources the result is null.
    return holder ? holder->findChild<ConnectPage*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QAbstractButton* SettingsView::sidebarRow(SettingsPage page) const
{
    return sidebar_->row(page);
}

QString SettingsView::sidebarStatusText() const
{
    return sidebar_->statusText();
}

QString SettingsView::pageTitleText() const
{
    return column_->titleText();
}

QString SettingsView::pageSubtitleText() const
{
    return column_->subtitleText();
}

std::optional<QString> SettingsView::storageWarningText() const
{
    return column_->storageWarningText();
}

SettingsButton* SettingsView::openDataFolderButton() const
{
    return column_->openDataFolderButton();
}

void SettingsView::refreshSidebarStatus()
{
    // The status reads connected as soon as any one service has a non-empty connection list. A
    // missing service counts as not connected.
    const bool connected = (services_.dodo && !services_.dodo->connections().isEmpty())
        || (services_.stripe && !services_.stripe->connections().isEmpty())
        || (services_.polar && !services_.polar->connections().isEmpty())
        || (services_.analytics && !services_.analytics->connections().empty());
    sidebar_->setStatus(connected ? QStringLiteral("Connected workspace") : QStringLiteral("No services connected"));
}

void SettingsView::refreshStorageWarning()
{
    // The queue's message first: when both are set only it is shown.
    std::optional<QString> message;
    // The source is reset first, so when both messages are cleared it reads none again.
    storageSource_ = StorageSource::none;
    // Both storage messages are optionals. If both are set, the queue's message and the queue
    // source are used, and the history's message is ignored until the queue's clears.
    if (services_.notifications && services_.notifications->storageMessage()) {
        message = services_.notifications->storageMessage();
        storageSource_ = StorageSource::queue;
    } else if (services_.history && services_.history->storageMessage()) {
        message = services_.history->storageMessage();
        storageSource_ = StorageSource::history;
    }
    column_->setStorageWarning(message);
}

void SettingsView::applicationStateChanged(Qt::ApplicationState state)
{
    // Only the switch to active matters. Login item state that changed while the application was
    // in the background is then read again.
    if (state != Qt::ApplicationActive)
        return;
    if (services_.loginItems)
        services_.loginItems->refresh();
}

// MARK: - Sheets and the alert

void SettingsView::presentSheet(QDialog* sheet)
{
    // A factory that returns null is ignored.
    if (!sheet)
        return;
    if (sheet_) {
        // One sheet at a time: the one already open stays.
        sheet->deleteLater();
        return;
    }
    // With WA_DeleteOnClose the dialog deletes itself after closing, and the QPointer sheet_ then
    // becomes null even if the finished handler did not run.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // WindowModal blocks input to this window only, not to the rest of the application.
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    // Closed is closed, whenever the dialog object itself goes.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The identity check stops a finished signal from an older sheet from clearing a newer
        // one.
        if (sheet_ == sheet)
            sheet_ = nullptr;
    });
    // open() shows the dialog and returns at once. The result arrives through finished.
    sheet->open();
}

void SettingsView::openStripeConnect(const std::optional<StripeConnection>& reconnect)
{
    if (!services_.stripe)
        return;
    presentSheet(new StripeConnectSheet(*services_.stripe, reconnect, this));
}

void SettingsView::openStripeSettings(const StripeConnection& connection)
{
    if (!services_.stripe)
        return;
    presentSheet(new StripeConnectionSettingsSheet(*services_.stripe, connection, this));
}

void SettingsView::openAnalyticsConnect(const std::optional<AnalyticsConnection>& existing)
{
    if (!services_.analytics)
        return;
    presentSheet(new AnalyticsConnectView(*services_.analytics, existing, this));
}

void SettingsView::showPaymentSourceError(const QString& message)
{
    showAlert(QStringLiteral("Payment source"), message);
}

void SettingsView::showAlert(const QString& title, const QString& message)
{
    // The message is recorded for any title and cleared when the box is finished. A previous alert
    // is deleted later and replaced, and its handler's identity check keeps it from clearing
    // alert_ when it is no longer the current alert.
    paymentSourceError_ = message;
    if (alert_)
        alert_->deleteLater();
    QMessageBox* box = failureAlert(title, message, this);
    connect(box, &QDialog::finished, this, [this, box] {
        paymentSourceError_.reset();
        if (alert_ == box)
            alert_ = nullptr;
    });
    alert_ = box;
    box->open();
}
