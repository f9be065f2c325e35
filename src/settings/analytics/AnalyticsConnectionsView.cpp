/*
 * Builds the Connect page's Google Analytics card: a header with an icon tile, a subtitle and a
 * connect button, a column of per-connection rows, and a note for a stored list that could not be
 * read. refresh rebuilds the rows and texts from the client's connections, busy set and errors
 * map; it runs once at construction and again on every changed signal from the client. Each row's
 * actions button pops up a menu from actionsMenu. Its print actions call the client, reconnect
 * emits connectRequested with the stored connection, and disconnect runs a coroutine that reports
 * failures through failed. rowTexts and errorText read back what the rows show by looking up child
 * object names.
 */
#include "AnalyticsConnectionsView.h"

#include "analytics/GoogleAnalytics.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The chart symbol on a 40 x 40 tile.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
    }

protected:
    // Fills a rounded rectangle of radius 11 with the selection color, then centers the symbol.
    // The pixmap is requested at the widget's device pixel ratio, so its logical size is its pixel
    // size divided by that ratio: a 38-pixel pixmap at ratio 2 is 19 units wide, so its left edge
    // sits at (40 - 19) / 2 = 10.5.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(shape, AppTheme::selection());
        const QPixmap icon = AppTheme::symbol(QStringLiteral("chart.bar.xaxis"), 19, AppTheme::headline(),
                                              devicePixelRatioF());
        const QSizeF size = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
    }
};

} // namespace

AnalyticsConnectionsView::AnalyticsConnectionsView(GoogleAnalytics& analytics, QWidget* parent)
    : SettingsCardSurface(14, true, parent)
    , analytics_(&analytics)
{
    setObjectName(QStringLiteral("analyticsConnections"));
    setFill(AppTheme::background());
    QVBoxLayout* layout = contentLayout();
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);

    auto* header = new QWidget(this);
    QHBoxLayout* headerLayout = rowLayout(header, 12);
    headerLayout->addWidget(new IconTile(header), 0, Qt::AlignVCenter);
    auto* titles = new QWidget(header);
    QVBoxLayout* titlesLayout = columnLayout(titles, 4);
    titlesLayout->addWidget(settingsLabel(QStringLiteral("Google Analytics 4"), AppTheme::font(14, QFont::DemiBold),
                                          AppTheme::ink(), false, titles));
    subtitle_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::muted(), false, titles);
    titlesLayout->addWidget(subtitle_);
    headerLayout->addWidget(titles, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    connect_ = new SettingsButton(QString(), false, header);
    // The header button always asks for a new connection, so it emits no existing one.
    QObject::connect(connect_, &QAbstractButton::clicked, this, [this] { Q_EMIT connectRequested(std::nullopt); });
    headerLayout->addWidget(connect_, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto* rows = new QWidget(this);
    rows_ = columnLayout(rows, 14);
    layout->addWidget(rows);

    // A stored list that could not be read is reported here, where the user reconnects.
    listNote_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::error(), true, this);
    // Selectable so the user can copy the message.
    listNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(listNote_);

    layout->addWidget(settingsLabel(QStringLiteral("Sign in with Google. Read-only access to your website reports."),
                                    AppTheme::caption(), AppTheme::muted(), true, this));

    // Every change the client announces rebuilds the whole card, and the call right after fills it
    // the first time.
    QObject::connect(&analytics, &GoogleAnalytics::changed, this, &AnalyticsConnectionsView::refresh);
    refresh();
}

void AnalyticsConnectionsView::refresh()
{
    // Takes items from the front until the layout is empty. Widgets are hidden at once so they
    // leave the view, and deleted later rather than now, so a row whose handler is still on the
    // stack is not destroyed under it.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // With the client gone, the old rows are cleared and the texts stay as they were.
    if (!analytics_)
        return;
    // The texts switch on emptiness. With no connections, the subtitle invites a first one and the
    // button reads Connect; with any, they read as a summary and Add website.
    const bool empty = analytics_->connections().empty();
    subtitle_->setText(empty ? QStringLiteral("Print a daily website summary.")
                             : QStringLiteral("Daily website summaries"));
    connect_->setText(empty ? QStringLiteral("Connect") : QStringLiteral("Add website"));
    for (const AnalyticsConnection& connection : analytics_->connections())
        rows_->addWidget(makeRow(connection));
    // An empty container left visible would still take a slot and spacing in the card's layout.
    rows_->parentWidget()->setVisible(!empty);
    // The list-level failure lives in the same errors map as per-connection failures, under the
    // client's connectionsKey. The note shows whenever that key is present, even if its message is
    // empty.
    const std::optional<QString> note = analytics_->errors().contains(GoogleAnalytics::connectionsKey)
        ? std::optional(analytics_->errors().value(GoogleAnalytics::connectionsKey))
        : std::nullopt;
    listNote_->setText(note.value_or(QString()));
    listNote_->setVisible(note.has_value());
}

QWidget* AnalyticsConnectionsView::makeRow(const AnalyticsConnection& connection)
{
    auto* block = new QWidget(rows_->parentWidget());
    // The connection id is stored on the block so errorText can find this row again.
    block->setProperty("connectionID", connection.id);
    QVBoxLayout* blockLayout = columnLayout(block, 6);

    auto* row = new SettingsCardSurface(10, true, block);
    row->setFill(AppTheme::background());
    auto* layout = new QHBoxLayout;
    row->contentLayout()->addLayout(layout);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(12);
    auto* names = new QWidget(row);
    QVBoxLayout* namesLayout = columnLayout(names, 4);
    QLabel* domain = settingsLabel(connection.domain, AppTheme::font(13, QFont::DemiBold), AppTheme::ink(), false,
                                   names);
    // The object names domain, printing, connected and error are how rowTexts and errorText find
    // these widgets, so renaming any of them breaks those lookups.
    domain->setObjectName(QStringLiteral("domain"));
    namesLayout->addWidget(domain);
    namesLayout->addWidget(settingsLabel(connection.email, AppTheme::caption(), AppTheme::muted(), false, names));
    layout->addWidget(names, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // A connection in the client's busy set gets a spinner in place of the Connected status, and
    // rowTexts reports it as Printing.
    const bool busy = analytics_->busy().contains(connection.id);
    if (busy) {
        auto* spinner = new SettingsSpinner(14, row);
        spinner->setObjectName(QStringLiteral("printing"));
        layout->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        auto* status = new QWidget(row);
        status->setObjectName(QStringLiteral("connected"));
        QHBoxLayout* statusLayout = rowLayout(status, 4);
        statusLayout->addWidget(
            new SettingsSymbol(QStringLiteral("checkmark.circle.fill"), 12, AppTheme::positive(), 0, status));
        statusLayout->addWidget(
            settingsLabel(QStringLiteral("Connected"), AppTheme::caption(), AppTheme::positive(), false, status));
        layout->addWidget(status, 0, Qt::AlignVCenter);
    }

    auto* actions = new ConnectionActionsButton(row);
    actions->setFixedSize(32, 32);
    actions->setAccessibleName(QStringLiteral("Actions for ") + connection.domain);
    // The handler captures the id by value rather than the connection reference, which need not
    // outlive this call.
    const QString id = connection.id;
    QObject::connect(actions, &QAbstractButton::clicked, this, [this, actions, id] {
        QMenu* menu = actionsMenu(id);
        // The menu's right edge lines up with the button's right edge, and its top sits 2 pixels
        // below the button. For a 32-pixel button and a 150-pixel-wide menu, the offset is (-118,
        // 34).
        menu->popup(actions->mapToGlobal(QPoint(actions->width() - menu->sizeHint().width(), actions->height() + 2)));
    });
    layout->addWidget(actions, 0, Qt::AlignVCenter);
    blockLayout->addWidget(row);

    // A failure stored under the connection's id is shown under its row; constFind searches the
    // map only once.
    if (const auto error = analytics_->errors().constFind(connection.id); error != analytics_->errors().cend()) {
        QLabel* message = settingsLabel(*error, AppTheme::caption(), AppTheme::error(), true, block);
        message->setObjectName(QStringLiteral("error"));
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        blockLayout->addWidget(message);
    }
    return block;
}

QString AnalyticsConnectionsView::subtitleText() const
{
    return subtitle_->text();
}

QStringList AnalyticsConnectionsView::rowTexts() const
{
    // Builds "domain · status" for each row, for example "example.com · Printing". Every block in
    // rows_ comes from makeRow, which always adds the domain label.
    QStringList texts;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* block = rows_->itemAt(i)->widget();
        const bool busy = block->findChild<QWidget*>(QStringLiteral("printing")) != nullptr;
        texts.append(block->findChild<QLabel*>(QStringLiteral("domain"))->text() + QStringLiteral(" \u00B7 ")
                     + (busy ? QStringLiteral("Printing") : QStringLiteral("Connected")));
    }
    return texts;
}

std::optional<QString> AnalyticsConnectionsView::errorText(const QString& id) const
{
    // Scans the rows in order for the block tagged with the id. A matching row without an error
    // label lets the scan go on, and no match gives nullopt.
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* block = rows_->itemAt(i)->widget();
        if (block->property("connectionID").toString() != id)
            continue;
        if (QLabel* message = block->findChild<QLabel*>(QStringLiteral("error")))
            return message->text();
    }
    return std::nullopt;
}

QMenu* AnalyticsConnectionsView::actionsMenu(const QString& id)
{
    // Only the latest menu is kept. The previous one is deleted later, not at once, so a menu
    // still handling an event is not destroyed under it.
    if (menu_)
        menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setFont(AppTheme::font(13));
    menu_->setStyleSheet(connectionMenuStyle());
    // busy is read once, when the menu is built. For a busy connection, printing and disconnecting
    // stay disabled, while Reconnect is always enabled.
    const bool busy = analytics_ && analytics_->busy().contains(id);
    // The print and disconnect handlers hold this guarded pointer and do nothing once the client
    // is destroyed.
    const QPointer<GoogleAnalytics> client = analytics_;
    // One print action for yesterday, then one for today.
    for (AnalyticsDay day : { AnalyticsDay::yesterday, AnalyticsDay::today }) {
        QAction* print = menu_->addAction(day == AnalyticsDay::yesterday ? QStringLiteral("Print yesterday")
                                                                         : QStringLiteral("Print today so far"));
        print->setEnabled(!busy);
        QObject::connect(print, &QAction::triggered, this, [client, id, day] {
            if (client)
                client->printDaily(id, day);
        });
    }
    menu_->addSeparator();
    QAction* reconnect = menu_->addAction(QStringLiteral("Reconnect"));
    // Reconnect looks the connection up again when triggered, so it emits the client's current
    // data, and it emits nothing if the id is no longer listed.
    QObject::connect(reconnect, &QAction::triggered, this, [this, id] {
        if (!analytics_)
            return;
        if (const AnalyticsConnection* connection = analytics_->connection(id))
            Q_EMIT connectRequested(*connection);
    });
    QAction* disconnect = menu_->addAction(QStringLiteral("Disconnect"));
    disconnect->setEnabled(!busy);
    const QPointer<AnalyticsConnectionsView> self(this);
    // The view, client and id are passed to the coroutine as arguments, so they live in its frame
    // after this lambda returns. An exception from disconnect becomes a failed signal, sent only
    // if the view still exists.
    QObject::connect(disconnect, &QAction::triggered, this, [self, client, id] {
        if (!client)
            return;
        [](QPointer<AnalyticsConnectionsView> view, QPointer<GoogleAnalytics> analytics, QString id) -> QCoro::Task<> {
            try {
                co_await analytics->disconnect(id);
            } catch (const std::exception& error) {
                if (view)
                    Q_EMIT view->failed(analyticsErrorMessage(error));
            }
        }(self, client, id);
    });
    return menu_;
}
