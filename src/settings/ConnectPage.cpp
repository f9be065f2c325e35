/*
 * Builds the settings page for connections: a section of payment providers and a website analytics
 * section. Each provider is a ProviderBlock holding one ConnectionCard per stored connection. All
 * data comes through the PaymentProviderBinding callbacks: a block subscribes to changes and
 * reconciles its cards in refresh(), and each card looks up its own connection by id. A one-second
 * timer that runs only while the page is shown drives tick(), which redraws relative times.
 * SalesHistory::changed makes every card re-read its metrics, and each card's action menu is
 * rebuilt on every open so its items match the provider's state at that moment.
 */
#include "settings/ConnectPage.h"

#include "core/Clock.h"
#include "ledger/SalesHistory.h"
#include "payments/PaymentAPI.h"
#include "receipts/ReceiptAssets.h"
#include "settings/AppTheme.h"
#include "settings/RecurringMetrics.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/analytics/AnalyticsConnectionsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A plain button with a chevron that turns as the group opens.
class DisclosureButton : public QAbstractButton {
public:
    DisclosureButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFont(AppTheme::font(11));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width adds the 8-pixel chevron's 10-pixel column, a 6-pixel gap up to the text at x
        // = 16, the text, and 2 spare pixels. The height is one line plus 4.
        return { 10 + 6 + metrics.horizontalAdvance(text()) + 2, metrics.height() + 4 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = underMouse() ? AppTheme::ink() : AppTheme::muted();
        // The chevron points down while checked (details open) and right while closed. It is drawn
        // in ink on hover and muted otherwise.
        const QPixmap chevron = AppTheme::symbol(isChecked() ? QStringLiteral("chevron.down")
                                                             : QStringLiteral("chevron.right"),
                                                 8, colour, devicePixelRatioF());
        painter.drawPixmap(QPointF(1, (height() - 8) / 2.0), chevron);
        painter.setFont(font());
        painter.setPen(colour);
        painter.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // The ring shows only when focus came from the keyboard, so a click leaves no ring behind.
        // The 0.75 inset keeps the 1.5-pixel stroke inside the widget.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(AppTheme::headline(), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }
};

} // namespace

ConnectionActionsButton::ConnectionActionsButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void ConnectionActionsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        // The fill is 9 % ink while pressed, 5 % on hover, and absent at rest.
        painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), isDown() ? 0.09 : 0.05));
    }
    const QPixmap dots = AppTheme::symbol(QStringLiteral("ellipsis"), 16, AppTheme::ink(), devicePixelRatioF());
    // The 16-pixel symbol is centred: (28 − 16) / 2 = 6 on each axis.
    painter.drawPixmap(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), dots);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(AppTheme::headline(), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

QString connectionMenuStyle()
{
    // rgb(33,36,41) is ink's (0.13, 0.14, 0.16) times 255, rounded. The 0.08 and 0.14 alphas match
    // border and popupFrame.
    return QStringLiteral(
        "QMenu { background: white; border: 1px solid rgba(33,36,41,0.14); border-radius: 8px; padding: 5px; }"
        "QMenu::item { color: rgb(33,36,41); padding: 5px 22px 5px 10px; border-radius: 5px; }"
        "QMenu::item:selected { background: rgba(33,36,41,0.07); }"
        "QMenu::item:disabled { color: rgba(33,36,41,0.35); }"
        "QMenu::separator { height: 1px; background: rgba(33,36,41,0.08); margin: 4px 6px; }");
}

// MARK: - Provider icon

PaymentProviderIcon::PaymentProviderIcon(const QString& provider, QWidget* parent)
    : QWidget(parent)
    , provider_(provider)
{
    setFixedSize(28, 28);
    // The provider's name sits in the label beside the icon, so the icon gets no accessible name
    // and lets mouse events through.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto& icons = ReceiptAssets::providerIcons();
    if (const auto found = icons.find(provider); found != icons.end())
        logo_ = found->second;
}

void PaymentProviderIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!logo_.isNull()) {
        // The logo is fitted into 28 × 28 keeping its aspect, then centred. A 56 × 28 logo draws
        // at 28 × 14, 7 pixels from the top.
        QSizeF size = QSizeF(logo_.size()).scaled(QSizeF(28, 28), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((28 - size.width()) / 2, (28 - size.height()) / 2), size), logo_);
        return;
    }
    if (provider_.isEmpty())
        return;
    painter.setFont(AppTheme::font(20, QFont::DemiBold));
    painter.setPen(palette().color(QPalette::WindowText));
    // The first character as it is, a surrogate pair kept whole.
    const int length = provider_.at(0).isHighSurrogate() && provider_.size() > 1 ? 2 : 1;
    // A character outside the basic plane takes two UTF-16 units, so taking one unit would draw
    // half a pair.
    painter.drawText(QRectF(rect()), Qt::AlignCenter, provider_.left(length));
}

ConnectionStatus ConnectionStatus::of(bool hasMessage, bool syncing)
{
    // A status message outranks syncing: with both, the card says "Needs attention" in orange.
    if (hasMessage)
        return { QStringLiteral("Needs attention"), AppTheme::attention() };
    if (syncing)
        return { QStringLiteral("Syncing…"), AppTheme::positive() };
    return { QStringLiteral("Connected"), AppTheme::positive() };
}

// MARK: - Connection card

ConnectionCard::ConnectionCard(const PaymentProviderBinding& provider, const QString& id, SalesHistory* history,
                               Defaults& defaults, std::function<void(const QString&)> onError, QWidget* parent)
    : QWidget(parent)
    , provider_(provider)
    , id_(id)
    , onError_(std::move(onError))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new SettingsCardSurface(12, false, this);
    outer->addWidget(surface);
    QVBoxLayout* layout = surface->contentLayout();
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Header: name over environment, status, actions.
    auto* headerRow = new QWidget(surface);
    QHBoxLayout* header = rowLayout(headerRow, 12);
    auto* names = new QWidget(headerRow);
    QVBoxLayout* namesLayout = columnLayout(names, 5);
    name_ = settingsLabel(QString(), AppTheme::font(13, QFont::DemiBold), AppTheme::ink(), false, names);
    environment_ = settingsLabel(QString(), AppTheme::font(11), AppTheme::muted(), false, names);
    namesLayout->addWidget(name_);
    namesLayout->addWidget(environment_);
    header->addWidget(names);
    header->addStretch(1);
    auto* statusRow = new QWidget(headerRow);
    QHBoxLayout* statusLayout = rowLayout(statusRow, 5);
    statusDot_ = new SettingsDot(6, AppTheme::positive(), statusRow);
    statusWord_ = settingsLabel(QString(), AppTheme::font(11), AppTheme::positive(), false, statusRow);
    statusLayout->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusLayout->addWidget(statusWord_, 0, Qt::AlignVCenter);
    header->addWidget(statusRow, 0, Qt::AlignVCenter);
    auto* actions = new ConnectionActionsButton(headerRow);
    actionsButton_ = actions;
    // The menu is rebuilt on each click. Its right edge lines up with the button's, and it opens 2
    // pixels below the button.
    connect(actions, &QAbstractButton::clicked, this, [this, actions] {
        QMenu* menu = actionsMenu();
        menu->popup(actions->mapToGlobal(QPoint(actions->width() - menu->sizeHint().width(), actions->height() + 2)));
    });
    header->addWidget(actions, 0, Qt::AlignVCenter);
    layout->addWidget(headerRow);

    // The status message: red caption text the user can select and copy.
    message_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::error(), true, surface);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->hide();
    layout->addWidget(message_);

    // Details, collapsed whenever the page is built.
    auto* disclosure = new DisclosureButton(QStringLiteral("Connection details"), surface);
    disclosure_ = disclosure;
    layout->addWidget(disclosure);
    details_ = new QWidget(surface);
    auto* detailsLayout = new QVBoxLayout(details_);
    detailsLayout->setContentsMargins(0, 8, 0, 0);
    detailsLayout->setSpacing(10);
    // Builds a "title value ago" row and hands back the middle label through `value`, so tick()
    // rewrites only the elapsed part.
    const auto timeRow = [&](const QString& title, QLabel** value) {
        auto* row = new QWidget(details_);
        QHBoxLayout* line = rowLayout(row, 4);
        line->addWidget(settingsLabel(title, AppTheme::caption(), AppTheme::muted(), false, row));
        *value = settingsLabel(QString(), AppTheme::caption(), AppTheme::muted(), false, row);
        line->addWidget(*value);
        line->addWidget(settingsLabel(QStringLiteral("ago"), AppTheme::caption(), AppTheme::muted(), false, row));
        line->addStretch(1);
        detailsLayout->addWidget(row);
        return row;
    };
    lastSyncRow_ = timeRow(QStringLiteral("Last synced"), &lastSync_);
    lastSaleRow_ = timeRow(QStringLiteral("Last sale"), &lastSale_);
    metrics_ = new RecurringMetricsView(history, defaults, id_, details_);
    detailsLayout->addWidget(metrics_);
    details_->hide();
    layout->addWidget(details_);
    // The details follow the disclosure's checked state, which starts unchecked.
    connect(disclosure, &QAbstractButton::toggled, this, [this](bool open) { details_->setVisible(open); });

    // Every label is filled once here, so the card is complete before it is first shown.
    refresh();
}

void ConnectionCard::refresh()
{
    const QList<PaymentProviderBinding::Connection> list = provider_.connections();
    for (const auto& connection : list) {
        // A connection missing from the list leaves connection_ as it was, so the card keeps its
        // last known data until the block removes it.
        if (connection.id == id_) {
            connection_ = connection;
            break;
        }
    }
    name_->setText(connection_.name);
    environment_->setText(connection_.testMode ? provider_.testWord : QStringLiteral("Live"));
    const std::optional<QString> message = provider_.status(id_);
    const ConnectionStatus status = ConnectionStatus::of(message.has_value(), provider_.syncing(id_));
    statusWord_->setText(status.word);
    QPalette palette = statusWord_->palette();
    palette.setColor(QPalette::WindowText, status.colour);
    // The status word's colour is set through its palette, matching the dot.
    statusWord_->setPalette(palette);
    statusDot_->setColour(status.colour);
    message_->setText(message.value_or(QString()));
    // The red message line is shown only while the provider reports a status message.
    message_->setVisible(message.has_value());
    actionsButton_->setAccessibleName(QStringLiteral("Actions for ") + connection_.name);
    // Rows for times the connection has never had stay hidden, and tick() skips them too.
    lastSyncRow_->setVisible(connection_.lastSync.has_value());
    lastSaleRow_->setVisible(connection_.lastSale.has_value());
    tick();
}

void ConnectionCard::tick()
{
    const QDateTime now = Clock::now();
    if (connection_.lastSync)
        lastSync_->setText(relativeElapsed(*connection_.lastSync, now));
    if (connection_.lastSale)
        lastSale_->setText(relativeElapsed(*connection_.lastSale, now));
    metrics_->tick();
}

void ConnectionCard::refreshMetrics()
{
    metrics_->refresh();
}

QString ConnectionCard::nameText() const
{
    return name_->text();
}
QString ConnectionCard::environmentText() const
{
    return environment_->text();
}
QString ConnectionCard::statusText() const
{
    return statusWord_->text();
}
QColor ConnectionCard::statusColour() const
{
    return statusDot_->colour();
}

std::optional<QString> ConnectionCard::messageText() const
{
    // A hidden message means there was no status message at the last refresh, so the caller gets
    // no value.
    if (message_->isHidden())
        return std::nullopt;
    return message_->text();
}

bool ConnectionCard::detailsExpanded() const
{
    return disclosure_->isChecked();
}
void ConnectionCard::setDetailsExpanded(bool expanded)
{
    disclosure_->setChecked(expanded);
}

QStringList ConnectionCard::detailTexts() const
{
    QStringList out;
    // The texts are composed like the visible rows, from what the last tick() wrote.
    if (connection_.lastSync)
        out.append(QStringLiteral("Last synced ") + lastSync_->text() + QStringLiteral(" ago"));
    if (connection_.lastSale)
        out.append(QStringLiteral("Last sale ") + lastSale_->text() + QStringLiteral(" ago"));
    out += metrics_->texts();
    return out;
}

QMenu* ConnectionCard::actionsMenu()
{
    // The previous menu may still be on screen or closing, so it is deleted from the event loop
    // rather than at once.
    if (menu_)
        menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setFont(AppTheme::font(13));
    menu_->setStyleSheet(connectionMenuStyle());
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"));
    // Each item's enabled state is fixed when the menu opens. The handlers check again when
    // triggered, since the provider may change in between.
    settings->setEnabled(bool(provider_.openSettings));
    connect(settings, &QAction::triggered, this, [this] {
        if (provider_.openSettings)
            provider_.openSettings(id_);
    });
    QAction* sync = menu_->addAction(QStringLiteral("Sync now"));
    sync->setEnabled(!provider_.syncing(id_));
    connect(sync, &QAction::triggered, this, [this] {
        // This is checked again because a sync may have started after the menu opened.
        if (!provider_.syncing(id_))
            provider_.sync(id_);
    });
    QAction* reconnect = menu_->addAction(QStringLiteral("Reconnect…"));
    reconnect->setEnabled(bool(provider_.openConnect));
    connect(reconnect, &QAction::triggered, this, [this] {
        if (provider_.openConnect)
            provider_.openConnect(id_);
    });
    menu_->addSeparator();
    QAction* disconnect = menu_->addAction(QStringLiteral("Disconnect"));
    disconnect->setEnabled(bool(provider_.disconnect));
    connect(disconnect, &QAction::triggered, this, [this] { disconnectNow(); });
    return menu_;
}

QCoro::Task<> ConnectionCard::disconnectNow()
{
    if (!provider_.disconnect)
        co_return;
    // The block that owns the binding outlives the card; the card may go
    // (the connection is removed) while the keyring is asked.
    const auto disconnect = provider_.disconnect;
    // The callback, the error handler and the id are copied into the coroutine frame before the
    // await, so nothing after resuming reads the card's members.
    const auto onError = onError_;
    const QString id = id_;
    try {
        co_await disconnect(id);
    } catch (const std::exception& error) {
        // Cancelled requests pass silently. Any other failure reaches the page's error handler as
        // a message.
        if (onError && !isCancelledRequest(error))
            onError(paymentErrorMessage(error));
    }
}

// MARK: - Provider block

QWidget* emptyProviderBlock(const QString& detail, SettingsButton** connectOut, QWidget* parent)
{
    // The same "Not connected" card serves payment providers and the analytics placeholder.
    // connectOut, when given, receives its Connect button so the caller can wire or disable it.
    auto* surface = new SettingsCardSurface(12, false, parent);
    QVBoxLayout* outer = surface->contentLayout();
    outer->setContentsMargins(16, 16, 16, 16);
    auto* row = new QWidget(surface);
    QHBoxLayout* layout = rowLayout(row, 8);
    auto* texts = new QWidget(row);
    QVBoxLayout* textsLayout = columnLayout(texts, 4);
    textsLayout->addWidget(settingsLabel(QStringLiteral("Not connected"), AppTheme::font(12, QFont::Medium),
                                         AppTheme::ink(), false, texts));
    textsLayout->addWidget(settingsLabel(detail, AppTheme::font(11), AppTheme::muted(), true, texts));
    layout->addWidget(texts, 1);
    auto* connect = new SettingsButton(QStringLiteral("Connect"), true, row);
    layout->addWidget(connect, 0, Qt::AlignVCenter);
    outer->addWidget(row);
    if (connectOut)
        *connectOut = connect;
    return surface;
}

ProviderBlock::ProviderBlock(PaymentProviderBinding provider, SalesHistory* history, Defaults& defaults,
                             std::function<void(const QString&)> onError, QWidget* parent)
    : QWidget(parent)
    , provider_(std::move(provider))
    , history_(history)
    , defaults_(defaults)
    , onError_(std::move(onError))
{
    QVBoxLayout* layout = columnLayout(this, 10);

    auto* headingRow = new QWidget(this);
    QHBoxLayout* heading = rowLayout(headingRow, 9);
    heading->setContentsMargins(2, 0, 2, 0);
    heading->addWidget(new PaymentProviderIcon(provider_.displayName, headingRow), 0, Qt::AlignVCenter);
    heading->addWidget(
        settingsLabel(provider_.displayName, AppTheme::font(13, QFont::DemiBold), AppTheme::ink(), false, headingRow),
        0, Qt::AlignVCenter);
    // A small rounded pill holds the number of connections and is shown only when there is at
    // least one.
    badge_ = settingsLabel(QString(), AppTheme::font(10, QFont::Medium), AppTheme::muted(), false, headingRow);
    badge_->setContentsMargins(7, 3, 7, 3);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(33,36,41,0.05); border-radius: 8px; }"));
    heading->addWidget(badge_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    addButton_ = new SettingsPlainButton(QStringLiteral("Add account"), QStringLiteral("plus"),
                                         AppTheme::font(11, QFont::Medium), AppTheme::muted(), headingRow);
    // This button and the empty card's Connect button both start a new connection through add().
    connect(addButton_, &QAbstractButton::clicked, this, &ProviderBlock::add);
    heading->addWidget(addButton_, 0, Qt::AlignVCenter);
    layout->addWidget(headingRow);

    auto* cardsHolder = new QWidget(this);
    cardsLayout_ = columnLayout(cardsHolder, 10);
    layout->addWidget(cardsHolder);

    empty_ = emptyProviderBlock(QStringLiteral("Connect your sales and subscriptions."), &connectButton_, this);
    connect(connectButton_, &QAbstractButton::clicked, this, &ProviderBlock::add);
    layout->addWidget(empty_);

    // A stored list that could not be read is reported here, where the user reconnects.
    listNote_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::error(), true, this);
    listNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(listNote_);

    // Each change the binding reports rebuilds the block's view through refresh().
    if (provider_.subscribe)
        provider_.subscribe(this, [this] { refresh(); });
    refresh();
}

// Does nothing when the binding has no openConnect callback; otherwise it passes no id.
void ProviderBlock::add()
{
    // A new account: whatever was being reconnected before is forgotten.
    if (provider_.openConnect)
        provider_.openConnect(std::nullopt);
}

void ProviderBlock::refresh()
{
    const QList<PaymentProviderBinding::Connection> list = provider_.connections();
    // Keep the cards of connections that remain (their details stay open),
    // drop the others, add new ones, and lay them out in stored order.
    QList<ConnectionCard*> ordered;
    for (const auto& connection : list) {
        ConnectionCard* existing = card(connection.id);
        if (!existing)
            existing = new ConnectionCard(provider_, connection.id, history_, defaults_, onError_, this);
        existing->refresh();
        ordered.append(existing);
    }
    for (ConnectionCard* old : std::as_const(cards_)) {
        if (!ordered.contains(old)) {
            cardsLayout_->removeWidget(old);
            old->hide();
            // The dropped card is hidden at once and deleted from the event loop.
            old->deleteLater();
        }
    }
    for (int i = 0; i < ordered.size(); ++i) {
        // Removing and reinserting each card at its index puts the layout in stored order,
        // whatever order the cards had before.
        cardsLayout_->removeWidget(ordered.at(i));
        cardsLayout_->insertWidget(i, ordered.at(i));
        ordered.at(i)->show();
    }
    cards_ = ordered;

    const int count = int(list.size());
    badge_->setText(count >= 1 ? QString::number(count) : QString());
    badge_->setVisible(count >= 1);
    // With no connections, the counter, the add button and the card list hide, and the "Not
    // connected" card shows instead.
    addButton_->setVisible(count >= 1);
    addButton_->setEnabled(bool(provider_.openConnect));
    connectButton_->setEnabled(bool(provider_.openConnect));
    cardsLayout_->parentWidget()->setVisible(count >= 1);
    empty_->setVisible(count == 0);

    // A binding without listProblem never shows the note.
    const std::optional<QString> note = provider_.listProblem ? provider_.listProblem() : std::nullopt;
    listNote_->setText(note.value_or(QString()));
    listNote_->setVisible(note.has_value());
}

void ProviderBlock::tick()
{
    for (ConnectionCard* card : std::as_const(cards_))
        card->tick();
}

void ProviderBlock::refreshMetrics()
{
    for (ConnectionCard* card : std::as_const(cards_))
        card->refreshMetrics();
}

ConnectionCard* ProviderBlock::card(const QString& id) const
{
    // A linear search by connection id, giving null when no card has it.
    for (ConnectionCard* card : cards_) {
        if (card->id() == id)
            return card;
    }
    return nullptr;
}

QString ProviderBlock::countText() const
{
    // The text is empty when there are no connections, since the badge is hidden then.
    return badge_->isHidden() ? QString() : badge_->text();
}

// MARK: - Page

ConnectPage::ConnectPage(QList<PaymentProviderBinding> providers, SalesHistory* history, GoogleAnalytics* analytics,
                         Defaults& defaults, std::function<void(const QString&)> onError, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = columnLayout(this, 24);

    auto* payments = new QWidget(this);
    QVBoxLayout* paymentsLayout = columnLayout(payments, 16);
    paymentsLayout->addWidget(sectionLabel(QStringLiteral("Payment sources"), payments));
    for (PaymentProviderBinding& provider : providers) {
        // The providers list is taken by value, so each binding is moved into its own block.
        auto* block = new ProviderBlock(std::move(provider), history, defaults, onError, payments);
        blocks_.append(block);
        paymentsLayout->addWidget(block);
    }
    layout->addWidget(payments);

    auto* website = new QWidget(this);
    QVBoxLayout* websiteLayout = columnLayout(website, 10);
    websiteLayout->addWidget(sectionLabel(QStringLiteral("Website analytics"), website));
    if (analytics) {
        analytics_ = new AnalyticsConnectionsView(*analytics, website);
    } else {
        SettingsButton* connect = nullptr;
        // Without analytics, the section shows the placeholder card with its Connect button
        // disabled.
        analytics_ = emptyProviderBlock(QStringLiteral("Connect your website analytics."), &connect, website);
        connect->setEnabled(false);
    }
    websiteLayout->addWidget(analytics_);
    layout->addWidget(website);

    layout->addWidget(
        settingsLabel(QStringLiteral("Read-only connections. Your credentials are saved securely on this computer."),
                      AppTheme::font(11), AppTheme::muted(), true, this));

    if (history) {
        // Metrics come from the sales history, so every card re-reads them whenever it changes.
        connect(history, &SalesHistory::changed, this, [this] {
            for (ProviderBlock* block : std::as_const(blocks_))
                block->refreshMetrics();
        });
    }
    // showEvent starts the one-second timer and hideEvent stops it; it does not run from
    // construction.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, [this] {
        for (ProviderBlock* block : std::as_const(blocks_))
            block->tick();
    });
}

ProviderBlock* ConnectPage::block(const QString& displayName) const
{
    for (ProviderBlock* block : blocks_) {
        // Returns the first block with that display name, or null.
        if (block->provider().displayName == displayName)
            return block;
    }
    return nullptr;
}

void ConnectPage::showEvent(QShowEvent* event)
{
    for (ProviderBlock* block : std::as_const(blocks_)) {
        // Metrics and times are brought up to date at once on showing, so the page does not show
        // stale values until the first timer tick.
        block->refreshMetrics();
        block->tick();
    }
    clock_.start();
    QWidget::showEvent(event);
}

void ConnectPage::hideEvent(QHideEvent* event)
{
    clock_.stop();
    QWidget::hideEvent(event);
}
