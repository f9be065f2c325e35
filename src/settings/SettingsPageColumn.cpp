/*
 * Builds the right-hand column of the settings window: a fixed header with title, subtitle and
 * symbol tile, a vertically scrolling stack, and a footer. The stack keeps the storage warning at
 * index 0 and a stretch at the end. showPage puts the current page's holder between them, at index
 * 1, and throws away the previous holder. The header labels and the tile start empty and only
 * showPage fills them, so the header is blank until the first call. setStorageWarning shows or
 * hides the warning panel on its own, without touching the page.
 */
#include "settings/SettingsPageColumn.h"

#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The rounded grey panel of the data-storage warning and the page tile.
class RoundedPanel : public QWidget {
public:
    // The radius is in pixels and is used for both the x and y rounding of every corner.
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
        // The whole widget rectangle is filled with the theme's selection colour and no border,
        // and antialiasing smooths the rounded corners.
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, AppTheme::selection());
    }

private:
    qreal radius_;
};

} // namespace

SettingsPageColumn::SettingsPageColumn(const QColor& accent, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = columnLayout(this, 0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(28, 28, 28, 28);
    headerLayout->setSpacing(8);
    auto* titles = new QWidget(header);
    QVBoxLayout* titlesLayout = columnLayout(titles, 7);
    title_ = settingsLabel(QString(), AppTheme::font(27, QFont::Bold), AppTheme::headline(), false, titles);
    subtitle_ = settingsLabel(QString(), AppTheme::font(12), AppTheme::muted(), false, titles);
    titlesLayout->addWidget(title_);
    titlesLayout->addWidget(subtitle_);
    headerLayout->addWidget(titles, 0, Qt::AlignTop);
    headerLayout->addStretch(1);
    auto* tile = new RoundedPanel(13, header);
    // The tile has a fixed 44 x 44 size and the symbol sits centred in it, so the symbol name does
    // not change the header's height.
    tile->setFixedSize(44, 44);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tile_ = new SettingsSymbol(QString(), 21, accent, 0, tile);
    tileLayout->addWidget(tile_, 0, Qt::AlignCenter);
    headerLayout->addWidget(tile, 0, Qt::AlignTop);
    layout->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the content follow the viewport's width. With horizontal scrolling
    // turned off, wide content has to fit that width instead of scrolling sideways.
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
    // The top margin is 0 because the header above already adds 28 pixels of bottom margin.
    pageStack_->setContentsMargins(28, 0, 28, 28);
    pageStack_->setSpacing(20);

    // The data-storage warning.
    warning_ = new RoundedPanel(12, content);
    auto* warningLayout = new QVBoxLayout(warning_);
    warningLayout->setContentsMargins(16, 16, 16, 16);
    warningLayout->setSpacing(8);
    auto* warningTitle = new QWidget(warning_);
    QHBoxLayout* warningTitleLayout = rowLayout(warningTitle, 6);
    warningTitleLayout->addWidget(
        new SettingsSymbol(QStringLiteral("exclamationmark.triangle"), 14, AppTheme::ink(), 0, warningTitle));
    warningTitleLayout->addWidget(
        settingsLabel(QStringLiteral("Data storage"), AppTheme::font(13), AppTheme::ink(), false, warningTitle));
    warningTitleLayout->addStretch(1);
    warningLayout->addWidget(warningTitle);
    warningMessage_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::ink(), true, warning_);
    // The message can be selected with the mouse, so its text can be copied out of the window.
    warningMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warningLayout->addWidget(warningMessage_);
    openDataFolder_ = new SettingsButton(QStringLiteral("Open data folder"), false, warning_);
    warningLayout->addWidget(openDataFolder_, 0, Qt::AlignLeft);
    // At this point the warning is item 0 and the stretch is item 1. showPage inserts at 1, which
    // keeps each page below the warning and above the stretch.
    pageStack_->addWidget(warning_);
    pageStack_->addStretch(1);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(28, 14, 28, 14);
    footerLayout->setSpacing(5);
    footerLayout->addWidget(new SettingsSymbol(QStringLiteral("checkmark.circle.fill"), 10, accent, 0, footer), 0,
                            Qt::AlignVCenter);
    footerLayout->addWidget(settingsLabel(QStringLiteral("Changes are saved automatically"), AppTheme::font(10),
                                          AppTheme::muted(), false, footer),
                            0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    layout->addWidget(footer);
}

// The header is updated first. Then the previous holder is taken out of the stack and a new holder
// is put in its place.
void SettingsPageColumn::showPage(SettingsPage page, QWidget* body)
{
    title_->setText(SettingsPages::title(page));
    subtitle_->setText(SettingsPages::subtitle(page));
    tile_->setSymbol(SettingsPages::symbol(page));

    // removeWidget detaches the old holder from the layout and hide stops it painting at once.
    // deleteLater defers its destruction to the event loop, so a call that comes from one of the
    // old page's own signal handlers does not destroy an object whose code is still running.
    if (pageWidget_) {
        pageStack_->removeWidget(pageWidget_);
        pageWidget_->hide();
        pageWidget_->deleteLater();
    }
    // Each page sits in a stack of its own spacing; a page still to come shows
    // its header only.
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsPages::spacing(page));
    if (body)
        layout->addWidget(body);
    pageWidget_ = holder;
    pageWidget_->setParent(pageStack_->parentWidget());
    pageStack_->insertWidget(1, pageWidget_);
    pageWidget_->show();
    // Scrolling back to 0 means a new page always opens at its top, even if the previous page was
    // scrolled down.
    scroll_->verticalScrollBar()->setValue(0);
}

void SettingsPageColumn::setStorageWarning(const std::optional<QString>& message)
{
    // nullopt hides the panel and clears its text. An empty string still counts as a message, so
    // it shows the panel with no text.
    warningMessage_->setText(message.value_or(QString()));
    warning_->setVisible(message.has_value());
}

std::optional<QString> SettingsPageColumn::storageWarningText() const
{
    // isHidden reports only an explicit hide. Because of that, the result follows
    // setStorageWarning even while the column itself is not on screen yet.
    if (warning_->isHidden())
        return std::nullopt;
    return warningMessage_->text();
}

QString SettingsPageColumn::titleText() const
{
    return title_->text();
}

QString SettingsPageColumn::subtitleText() const
{
    return subtitle_->text();
}
