/*
 * Implements the share editor's small painted controls and two layout helpers. Each button draws
 * itself in paintEvent from theme colours and a few fields of its own, so changing what it shows
 * means setting a field and calling update. The stepper combines two symbol buttons and a line
 * edit: button clicks and a parsed typed value both go through edit, which clamps, shows the value
 * through setValue and emits valueEdited. A shared helper adds the keyboard focus ring to the four
 * button types.
 */
#include "editor/EditorControls.h"

#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal disabledOpacity = 0.35;

// Draws nothing unless the widget holds focus and can take it. Opacity is reset to 1 inside
// save/restore so the ring keeps full strength on a control painted at disabledOpacity, and the
// rect is inset by 1 so the 2-wide pen stays inside the widget.
void drawFocus(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    if (!widget->hasFocus() || widget->focusPolicy() == Qt::NoFocus)
        return;
    painter.save();
    painter.setOpacity(1.0);
    painter.setPen(QPen(AppTheme::faded(AppTheme::headline(), 0.9), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace

// MARK: SymbolButton

SymbolButton::SymbolButton(const QString& symbol, qreal symbolSize, QSize frame, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , symbolSize_(symbolSize)
    , frame_(frame)
{
    // Hover makes entering and leaving repaint the widget, which paintEvent needs because it
    // checks underMouse.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // Pressed or hovered shows full ink, otherwise ink at 0.8; a disabled button never counts as
    // active.
    const bool active = isEnabled() && (isDown() || underMouse());
    const QPixmap pixmap = AppTheme::symbol(
        symbol_, symbolSize_, active ? AppTheme::ink() : AppTheme::faded(AppTheme::ink(), 0.8), devicePixelRatioF());
    // A symbol that fails to load leaves the button blank. The pixmap is centred: a 10-point
    // symbol in a 24 by 34 frame lands at (7, 12).
    if (!pixmap.isNull())
        painter.drawPixmap(QPointF((width() - symbolSize_) / 2, (height() - symbolSize_) / 2), pixmap);
    drawFocus(painter, this, rect(), 6);
}

// MARK: RatioButton

RatioButton::RatioButton(PostRatio ratio, QWidget* parent)
    : QAbstractButton(parent)
    , ratio_(ratio)
{
    setText(PostRatios::rawValue(ratio));
    setAccessibleName(QStringLiteral("Aspect ratio ") + PostRatios::rawValue(ratio));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(AppTheme::font(10, QFont::Medium));
}

QSizeF RatioButton::iconSize(PostRatio ratio)
{
    switch (ratio) {
    case PostRatio::square:
        return { 19, 19 };
    case PostRatio::portrait:
        return { 19, 24 };
    case PostRatio::landscape:
        return { 25, 14 };
    case PostRatio::story:
        return { 12, 24 };
    }
    return {};
}

void RatioButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

QSize RatioButton::sizeHint() const
{
    // 12 above, the 24-high icon frame, 9 of spacing, the label, 12 below.
    const QFontMetrics metrics(font());
    // A 14-high font gives 12 + 24 + 9 + 14 + 12 = 71; paintEvent uses the same offsets to place
    // the label.
    return { 40, 12 + 24 + 9 + metrics.height() + 12 };
}

QSize RatioButton::minimumSizeHint() const
{
    // Lets the layout squeeze the tile to 30 wide while keeping the full height.
    return { 30, sizeHint().height() };
}

void RatioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1.3 pen so the selected outline is not clipped at the widget's edge.
    const QRectF tile = QRectF(rect()).adjusted(0.65, 0.65, -0.65, -0.65);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected_ ? AppTheme::selection() : QColor(Qt::white));
    painter.drawRoundedRect(tile, 8, 8);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(selected_ ? QPen(AppTheme::ink(), 1.3) : QPen(AppTheme::border(), 1.0));
    painter.drawRoundedRect(tile, 8, 8);

    const QSizeF icon = iconSize(ratio_);
    const QRectF iconFrame(0, 12, width(), 24);
    // Centres the icon in a 24-high band starting at 12: a landscape icon of 25 by 14 in a 40-wide
    // tile sits at (7.5, 17).
    const QRectF outline(iconFrame.center().x() - icon.width() / 2, iconFrame.center().y() - icon.height() / 2,
                         icon.width(), icon.height());
    painter.setPen(QPen(selected_ ? AppTheme::ink() : AppTheme::muted(), 1.3));
    painter.drawRoundedRect(outline, 2, 2);

    painter.setFont(font());
    painter.setPen(AppTheme::ink());
    const QFontMetrics metrics(font());
    painter.drawText(QRectF(0, 12 + 24 + 9, width(), metrics.height()), Qt::AlignCenter, text());
    drawFocus(painter, this, rect(), 8);
}

// MARK: AdjustmentControl

AdjustmentControl::AdjustmentControl(const QString& label, double lower, double upper, double step,
                                     const QString& suffix, double reset, QWidget* parent)
    : QWidget(parent)
    , lower_(lower)
    , upper_(upper)
    , step_(step)
    , reset_(reset)
{
    setAccessibleName(label);
    const QFont font = AppTheme::monospaced(11, QFont::Medium);
    setFont(font);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    minus_ = new SymbolButton(QStringLiteral("minus"), 10, QSize(24, 34), this);
    minus_->setAccessibleName(QStringLiteral("Decrease: ") + label);
    plus_ = new SymbolButton(QStringLiteral("plus"), 10, QSize(24, 34), this);
    plus_->setAccessibleName(QStringLiteral("Increase: ") + label);
    connect(minus_, &QAbstractButton::clicked, this, &AdjustmentControl::stepDown);
    connect(plus_, &QAbstractButton::clicked, this, &AdjustmentControl::stepUp);

    field_ = new QLineEdit(this);
    field_->setAccessibleName(label);
    field_->setFont(font);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFixedWidth(30);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The control's own menu, not the text field's editing one.
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(field_, &QLineEdit::editingFinished, this, &AdjustmentControl::commitTypedText);
    auto* unit = settingsLabel(suffix, font, AppTheme::muted(), false, this);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(3);
    middle->addStretch(1);
    middle->addWidget(field_);
    middle->addWidget(unit);
    middle->addStretch(1);

    row->addWidget(minus_);
    row->addLayout(middle, 1);
    row->addWidget(plus_);
    // Must come after the buttons and the field exist, since setValue touches all three.
    setValue(reset);
}

void AdjustmentControl::setValue(double value)
{
    value_ = value;
    // At a bound the matching button disables: a value equal to lower turns minus off.
    minus_->setEnabled(value > lower_);
    plus_->setEnabled(value < upper_);
    // Leaves text the user is still typing alone; any other update rewrites it with no decimals,
    // so 12.6 shows as 13.
    if (!field_->hasFocus() || !field_->isModified())
        field_->setText(QLocale().toString(value, 'f', 0));
    field_->setModified(false);
}

void AdjustmentControl::edit(double value)
{
    // With lower 0, upper 100 and step 5, stepping up from 98 asks for 103 and reports 100. The
    // signal fires even when the clamped value equals the current one.
    const double clamped = std::clamp(value, lower_, upper_);
    setValue(clamped);
    Q_EMIT valueEdited(clamped);
}

void AdjustmentControl::commitTypedText()
{
    bool ok = false;
    // Parsed with the default locale, the same one setValue formats with.
    const double typed = QLocale().toDouble(field_->text().trimmed(), &ok);
    // Cleared before setValue runs so the field's text is always rewritten, to the clamped number
    // or back to the old value, even while the field still has focus.
    field_->setModified(false);
    if (ok)
        edit(typed);
    else
        setValue(value_); // not a number: the value stays
}

void AdjustmentControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A faint ink fill behind the whole control; the field's stylesheet makes its own background
    // transparent so this shows through.
    painter.setBrush(AppTheme::faded(AppTheme::ink(), 0.045));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

void AdjustmentControl::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Reset to default"), this, &AdjustmentControl::resetToDefault);
    // exec blocks until the menu closes, so the menu held on the stack outlives its action.
    menu.exec(event->globalPos());
}

// MARK: ColourWell

ColourWell::ColourWell(QWidget* parent)
    : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("Color"));
    setToolTip(QStringLiteral("Color"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ColourWell::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void ColourWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(AppTheme::faded(AppTheme::ink(), 0.18), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    // The colour fills a rectangle inset 3 from a white frame, so a translucent colour is seen
    // over white.
    painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 4, 4);
    drawFocus(painter, this, rect(), 6);
}

// MARK: InkButton

InkButton::InkButton(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
{
    setText(text);
    setAccessibleName(text);
    setFont(AppTheme::font(12, QFont::DemiBold));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize InkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbolSize = 12;
    // Padding 14, symbol 12, gap 6, text, padding 14 across; 11 above and below the text. A
    // 60-wide label in a 16-high font gives 106 by 38.
    return { 14 + symbolSize + 6 + metrics.horizontalAdvance(text()) + 14, 11 + metrics.height() + 11 };
}

void InkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? AppTheme::faded(AppTheme::ink(), 0.85) : AppTheme::ink());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    const int symbolSize = 12;
    const QPixmap pixmap = AppTheme::symbol(symbol_, symbolSize, Qt::white, devicePixelRatioF());
    if (!pixmap.isNull())
        painter.drawPixmap(QPointF(14, (height() - symbolSize) / 2.0), pixmap);
    painter.setFont(font());
    painter.setPen(Qt::white);
    // The text starts at 32, after the padding, symbol and gap counted in sizeHint.
    painter.drawText(QRectF(14 + symbolSize + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    drawFocus(painter, this, rect(), 9);
}

// MARK: Rules and headings

QWidget* editorRule(Qt::Orientation orientation, QWidget* parent)
{
    auto* rule = new QWidget(parent);
    // The rule is seen only through its filled Window background, so it needs autofill and the
    // palette colour set below.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    // The border colour over the white ground, as an opaque fill.
    palette.setColor(QPalette::Window, AppTheme::border());
    rule->setPalette(palette);
    // One pixel thick across the flow; the other dimension follows the layout.
    if (orientation == Qt::Horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    return rule;
}

QLabel* editorHeading(const QString& text, QWidget* parent)
{
    return settingsLabel(text, AppTheme::font(11, QFont::DemiBold), AppTheme::ink(), false, parent);
}
