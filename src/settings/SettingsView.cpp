#include "settings/SettingsView.h"

#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/SalesHistory.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"
#include "receipts/ReceiptAssets.h"
#include "receipts/roll/PaperNotifications.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/StripeSheets.h"
#include "settings/analytics/AnalyticsConnectView.h"
#include "settings/analytics/AnalyticsConnectionsView.h"
#include "settings/dodo/DodoSheets.h"
#include "settings/polar/PolarSheets.h"

#include "settings/pages/GeneralPage.h"
#include "settings/pages/PrivacyPage.h"
#include "settings/pages/ReceiptPage.h"
#include "settings/pages/SummariesPage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// MARK: - Sidebar row

class PageRow : public QAbstractButton {
public:
    PageRow(SettingsPage page, const QColor& accent, QWidget* parent)
        : QAbstractButton(parent)
        , page_(page)
        , accent_(accent)
    {
        setText(SettingsPages::title(page));
        setAccessibleName(text());
        setCheckable(true);
        setFixedHeight(40);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    SettingsPage page() const { return page_; }

protected:
    void nextCheckState() override { } // the view decides the selection
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        if (selected)
            painter.fillPath(shape, AppTheme::selection());
        else if (underMouse() || isDown())
            painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), isDown() ? 0.05 : 0.025));
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(AppTheme::headline(), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QColor colour = selected ? AppTheme::ink() : AppTheme::muted();
        const QPixmap icon = AppTheme::symbol(SettingsPages::symbol(page_), 15, colour, devicePixelRatioF());
        painter.drawPixmap(QPointF(12 + (20 - 15) / 2.0, (height() - 15) / 2.0), icon);
        painter.setPen(colour);
        painter.setFont(AppTheme::font(13, selected ? QFont::DemiBold : QFont::Normal));
        painter.drawText(QRectF(12 + 20 + 11, 0, width() - 12 - 20 - 11 - 12 - 5, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent_);
            painter.drawEllipse(QRectF(width() - 12 - 5, (height() - 5) / 2.0, 5, 5));
        }
    }

private:
    SettingsPage page_;
    QColor accent_;
};

// A widget that fills itself with one colour.
class Fill : public QWidget {
public:
    Fill(const QColor& colour, QWidget* parent)
        : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
    }
};

// The rounded grey panel of the data-storage warning and the page tile.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QWidget* parent)
        : QWidget(parent)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, AppTheme::selection());
    }

private:
    qreal radius_;
};

// The application picture tinted with the accent, 24 x 24.
class AppIconView : public QWidget {
public:
    AppIconView(QImage icon, const QColor& accent, QWidget* parent)
        : QWidget(parent)
        , icon_(std::move(icon))
        , accent_(accent)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal ratio = devicePixelRatioF();
        QImage tinted(QSize(24, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter p(&tinted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF size = QSizeF(icon_.size()).scaled(QSizeF(24, 24) * ratio, Qt::KeepAspectRatio);
            p.drawImage(
                QRectF(QPointF((tinted.width() - size.width()) / 2, (tinted.height() - size.height()) / 2), size),
                icon_);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted.rect(), accent_);
        }
        tinted.setDevicePixelRatio(ratio);
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), tinted);
    }

private:
    QImage icon_;
    QColor accent_;
};

QWidget* padded(QWidget* child, int left, int top, int right, int bottom, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

QLabel* trackedLabel(const QString& text, QFont font, qreal tracking, const QColor& colour, QWidget* parent)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return settingsLabel(text, font, colour, false, parent);
}

template <typename Source>
using ConnectionOf = typename std::decay_t<decltype(std::declval<Source>().connections())>::value_type;

template <typename Source>
std::optional<ConnectionOf<Source>> findConnection(Source* source, const QString& id)
{
    if (source) {
        for (const auto& c : source->connections()) {
            if (c.id == id)
                return c;
        }
    }
    return std::nullopt;
}

// Shows a sheet made for the window (the window is its parent).
using PresentSheet = std::function<void(const std::function<QDialog*(QWidget* parent)>& make)>;

// What the Connect page needs of a payment source: its connections, statuses and
// sync, disconnect, and its own connect and settings sheets. The same for every
// source; without a source the block stays plain.
template <typename Source, typename ConnectSheet, typename SettingsSheet>
PaymentProviderBinding sourceBinding(Source* source, const QString& displayName, const QString& testWord,
                                     PresentSheet present)
{
    using Connection = ConnectionOf<Source>;
    PaymentProviderBinding binding;
    binding.displayName = displayName;
    binding.testWord = testWord;
    binding.source = source;
    QPointer<Source> guarded(source);
    binding.connections = [guarded] {
        QList<PaymentProviderBinding::Connection> out;
        if (!guarded)
            return out;
        for (const Connection& c : guarded->connections())
            out.append({ c.id, c.name, c.testMode, c.lastSync, c.lastSale });
        return out;
    };
    binding.status = [guarded](const QString& id) -> std::optional<QString> {
        if (guarded && guarded->statuses().contains(id))
            return guarded->statuses().value(id);
        return std::nullopt;
    };
    binding.syncing = [guarded](const QString& id) { return guarded && guarded->syncing().contains(id); };
    binding.sync = [guarded](const QString& id) {
        if (guarded)
            guarded->sync(id, true); // runs on by itself; the card follows `syncing`
    };
    binding.subscribe = [guarded](QObject* receiver, std::function<void()> refresh) {
        if (!guarded)
            return;
        QObject::connect(guarded.data(), &Source::connectionsChanged, receiver, refresh);
        QObject::connect(guarded.data(), &Source::statusesChanged, receiver, refresh);
        QObject::connect(guarded.data(), &Source::syncingChanged, receiver, refresh);
    };
    if (!source)
        return binding;
    binding.disconnect = [guarded](QString id) -> QCoro::Task<> {
        if (guarded)
            co_await guarded->disconnect(id);
    };
    binding.openConnect = [guarded, present](const std::optional<QString>& reconnectID) {
        if (!guarded)
            return;
        std::optional<Connection> existing;
        if (reconnectID && !(existing = findConnection(guarded.data(), *reconnectID)))
            return;
        present([&](QWidget* parent) -> QDialog* { return new ConnectSheet(*guarded, existing, parent); });
    };
    binding.openSettings = [guarded, present](const QString& id) {
        if (!guarded)
            return;
        if (const std::optional<Connection> connection = findConnection(guarded.data(), id))
            present([&](QWidget* parent) -> QDialog* { return new SettingsSheet(*guarded, *connection, parent); });
    };
    return binding;
}

} // namespace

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

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto* rule = new Fill(AppTheme::border(), this);
    rule->setFixedWidth(1);
    row->addWidget(rule);
    row->addWidget(buildPageColumn(), 1);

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

QWidget* SettingsView::buildSidebar()
{
    auto* sidebar = new Fill(AppTheme::surface(), this);
    sidebar->setFixedWidth(196);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(sidebar);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(22, 30, 22, 32);
    headerLayout->setSpacing(10);
    const QImage icon = ReceiptAssets::appIcon();
    if (!icon.isNull())
        headerLayout->addWidget(new AppIconView(icon, accent_, header), 0, Qt::AlignVCenter);
    headerLayout->addWidget(
        trackedLabel(QStringLiteral("Tillory"), AppTheme::font(19, QFont::Bold), -0.7, AppTheme::ink(), header), 0,
        Qt::AlignVCenter);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    QLabel* section = trackedLabel(QStringLiteral("Workspace"), AppTheme::font(9, QFont::DemiBold), 1.5,
                                   AppTheme::faded(AppTheme::muted(), 0.75), sidebar);
    layout->addWidget(padded(section, 24, 0, 24, 12, sidebar));

    auto* list = new QWidget(sidebar);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 0, 12, 0);
    listLayout->setSpacing(5);
    for (SettingsPage page : SettingsPages::all()) {
        auto* pageRow = new PageRow(page, accent_, list);
        connect(pageRow, &QAbstractButton::clicked, this, [this, page] { setPage(page); });
        rows_.append(pageRow);
        listLayout->addWidget(pageRow);
    }
    layout->addWidget(list);
    layout->addStretch(1);

    auto* divider = new Fill(AppTheme::faded(AppTheme::ink(), 0.1), sidebar);
    divider->setFixedHeight(1);
    layout->addWidget(padded(divider, 22, 0, 22, 0, sidebar));

    auto* footer = new QWidget(sidebar);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(22, 22, 22, 22);
    footerLayout->setSpacing(7);
    footerLayout->addWidget(new SettingsDot(6, AppTheme::muted(), footer), 0, Qt::AlignVCenter);
    sidebarStatus_ = settingsLabel(QString(), AppTheme::font(11), AppTheme::muted(), false, footer);
    footerLayout->addWidget(sidebarStatus_, 1, Qt::AlignVCenter);
    layout->addWidget(footer);
    return sidebar;
}

QWidget* SettingsView::buildPageColumn()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(column);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(28, 28, 28, 28);
    headerLayout->setSpacing(8);
    auto* titles = new QWidget(header);
    auto* titlesLayout = new QVBoxLayout(titles);
    titlesLayout->setContentsMargins(0, 0, 0, 0);
    titlesLayout->setSpacing(7);
    pageTitle_ = settingsLabel(QString(), AppTheme::font(27, QFont::Bold), AppTheme::headline(), false, titles);
    pageSubtitle_ = settingsLabel(QString(), AppTheme::font(12), AppTheme::muted(), false, titles);
    titlesLayout->addWidget(pageTitle_);
    titlesLayout->addWidget(pageSubtitle_);
    headerLayout->addWidget(titles, 0, Qt::AlignTop);
    headerLayout->addStretch(1);
    auto* tile = new RoundedPanel(13, header);
    tile->setFixedSize(44, 44);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    pageTile_ = new SettingsSymbol(QString(), 21, accent_, 0, tile);
    tileLayout->addWidget(pageTile_, 0, Qt::AlignCenter);
    headerLayout->addWidget(tile, 0, Qt::AlignTop);
    layout->addWidget(header);

    scroll_ = new QScrollArea(column);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(33,36,41,0.22); border-radius: 3px; min-height: 32px;"
        " margin: 0 1px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(33,36,41,0.36); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    pageStack_ = new QVBoxLayout(content);
    pageStack_->setContentsMargins(28, 0, 28, 28);
    pageStack_->setSpacing(20);

    // The data-storage warning.
    warning_ = new RoundedPanel(12, content);
    auto* warningLayout = new QVBoxLayout(warning_);
    warningLayout->setContentsMargins(16, 16, 16, 16);
    warningLayout->setSpacing(8);
    auto* warningTitle = new QWidget(warning_);
    auto* warningTitleLayout = new QHBoxLayout(warningTitle);
    warningTitleLayout->setContentsMargins(0, 0, 0, 0);
    warningTitleLayout->setSpacing(6);
    warningTitleLayout->addWidget(
        new SettingsSymbol(QStringLiteral("exclamationmark.triangle"), 14, AppTheme::ink(), 0, warningTitle));
    warningTitleLayout->addWidget(
        settingsLabel(QStringLiteral("Data storage"), AppTheme::font(13), AppTheme::ink(), false, warningTitle));
    warningTitleLayout->addStretch(1);
    warningLayout->addWidget(warningTitle);
    warningMessage_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::ink(), true, warning_);
    warningMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warningLayout->addWidget(warningMessage_);
    openDataFolder_ = new SettingsButton(QStringLiteral("Open data folder"), false, warning_);
    connect(openDataFolder_, &QAbstractButton::clicked, this, [this] {
        // The history's folder, which in normal runs also holds the queue.
        if (services_.history)
            QDesktopServices::openUrl(QUrl::fromLocalFile(services_.history->directory()));
    });
    warningLayout->addWidget(openDataFolder_, 0, Qt::AlignLeft);
    pageStack_->addWidget(warning_);
    pageStack_->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    auto* footer = new QWidget(column);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(28, 14, 28, 14);
    footerLayout->setSpacing(5);
    footerLayout->addWidget(new SettingsSymbol(QStringLiteral("checkmark.circle.fill"), 10, accent_, 0, footer), 0,
                            Qt::AlignVCenter);
    footerLayout->addWidget(settingsLabel(QStringLiteral("Changes are saved automatically"), AppTheme::font(10),
                                          AppTheme::muted(), false, footer),
                            0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    layout->addWidget(footer);
    return column;
}

QWidget* SettingsView::buildUpdatesPage()
{
    if (!services_.updatesContent)
        return nullptr;
    auto* card = new SettingsCard(QStringLiteral("App updates"));
    if (QWidget* body = services_.updatesContent(card->surface()))
        card->addRow(body);
    return card;
}

QWidget* SettingsView::buildPage(SettingsPage page)
{
    QWidget* body = nullptr;
    switch (page) {
    case SettingsPage::general:
        body = new GeneralPage(defaults_, services_.loginItems, {});
        break;
    case SettingsPage::updates:
        body = buildUpdatesPage();
        break;
    case SettingsPage::sources: {
        const QPointer<SettingsView> self(this);
        const auto onError = [self](const QString& message) {
            if (self)
                self->showPaymentSourceError(message);
        };
        const PresentSheet present = [self](const std::function<QDialog*(QWidget*)>& make) {
            if (self)
                self->presentSheet(make(self));
        };
        const QList<PaymentProviderBinding> providers {
            sourceBinding<StripePayments, StripeConnectSheet, StripeConnectionSettingsSheet>(
                services_.stripe, QStringLiteral("Stripe"), QStringLiteral("Test"), present),
            sourceBinding<DodoPayments, DodoConnectView, DodoConnectionSettingsView>(
                services_.dodo, QStringLiteral("Dodo Payments"), QStringLiteral("Test"), present),
            sourceBinding<PolarPayments, PolarConnectView, PolarConnectionSettingsView>(
                services_.polar, QStringLiteral("Polar"), QStringLiteral("Sandbox"), present),
        };
        auto* page = new ConnectPage(providers, services_.history, services_.analytics, defaults_, onError);
        if (auto* websites = qobject_cast<AnalyticsConnectionsView*>(page->analyticsSection())) {
            connect(websites, &AnalyticsConnectionsView::failed, this,
                    [this](const QString& message) { showAlert(QStringLiteral("Google Analytics"), message); });
            connect(websites, &AnalyticsConnectionsView::connectRequested, this, &SettingsView::openAnalyticsConnect);
        }
        body = page;
        break;
    }
    case SettingsPage::receipt:
        body = new ReceiptPage(defaults_, services_.loginItems, {});
        break;
    case SettingsPage::summaries:
        body = new SummariesPage(defaults_, services_.loginItems, {});
        break;
    case SettingsPage::privacy:
        body = new PrivacyPage(defaults_, services_.loginItems, {});
        break;
    }
    // Each page sits in a stack of its own spacing; a page still to come shows
    // its header only.
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsPages::spacing(page));
    if (body)
        layout->addWidget(body);
    return holder;
}

void SettingsView::showPage()
{
    for (QAbstractButton* row : std::as_const(rows_)) {
        auto* pageRow = static_cast<PageRow*>(row);
        pageRow->setChecked(pageRow->page() == page_);
    }
    pageTitle_->setText(SettingsPages::title(page_));
    pageSubtitle_->setText(SettingsPages::subtitle(page_));
    pageTile_->setSymbol(SettingsPages::symbol(page_));

    // A page is built afresh each time it is shown, like a page that appears
    // anew: collapsed details, controls read from the store.
    if (pageWidget_) {
        pageStack_->removeWidget(pageWidget_);
        pageWidget_->hide();
        pageWidget_->deleteLater();
    }
    pageWidget_ = buildPage(page_);
    pageWidget_->setParent(pageStack_->parentWidget());
    pageStack_->insertWidget(1, pageWidget_);
    pageWidget_->show();
    scroll_->verticalScrollBar()->setValue(0);
}

void SettingsView::setPage(SettingsPage page)
{
    if (page == page_)
        return;
    page_ = page;
    showPage();
    Q_EMIT pageChanged(page_);
}

ConnectPage* SettingsView::connectPage() const
{
    return pageWidget_ ? pageWidget_->findChild<ConnectPage*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QAbstractButton* SettingsView::sidebarRow(SettingsPage page) const
{
    const int index = int(SettingsPages::all().indexOf(page));
    return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

QString SettingsView::sidebarStatusText() const
{
    return sidebarStatus_->text();
}
QString SettingsView::pageTitleText() const
{
    return pageTitle_->text();
}
QString SettingsView::pageSubtitleText() const
{
    return pageSubtitle_->text();
}

std::optional<QString> SettingsView::storageWarningText() const
{
    if (storageSource_ == StorageSource::none)
        return std::nullopt;
    return warningMessage_->text();
}

void SettingsView::refreshSidebarStatus()
{
    const bool connected = (services_.dodo && !services_.dodo->connections().isEmpty())
        || (services_.stripe && !services_.stripe->connections().isEmpty())
        || (services_.polar && !services_.polar->connections().isEmpty())
        || (services_.analytics && !services_.analytics->connections().empty());
    sidebarStatus_->setText(connected ? QStringLiteral("Connected workspace")
                                      : QStringLiteral("No services connected"));
}

void SettingsView::refreshStorageWarning()
{
    // The queue's message first: when both are set only it is shown.
    std::optional<QString> message;
    storageSource_ = StorageSource::none;
    if (services_.notifications && services_.notifications->storageMessage()) {
        message = services_.notifications->storageMessage();
        storageSource_ = StorageSource::queue;
    } else if (services_.history && services_.history->storageMessage()) {
        message = services_.history->storageMessage();
        storageSource_ = StorageSource::history;
    }
    warningMessage_->setText(message.value_or(QString()));
    warning_->setVisible(message.has_value());
}

void SettingsView::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    if (services_.loginItems)
        services_.loginItems->refresh();
}

// MARK: - Sheets and the alert

void SettingsView::presentSheet(QDialog* sheet)
{
    if (!sheet)
        return;
    if (sheet_) {
        // One sheet at a time: the one already open stays.
        sheet->deleteLater();
        return;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    // Closed is closed, whenever the dialog object itself goes.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet)
            sheet_ = nullptr;
    });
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
    paymentSourceError_ = message;
    if (alert_)
        alert_->deleteLater();
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // The sentence may come from a service: shown as it is, never as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this, box] {
        paymentSourceError_.reset();
        if (alert_ == box)
            alert_ = nullptr;
    });
    alert_ = box;
    box->open();
}
