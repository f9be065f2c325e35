/*
 * Custom-painted Qt form controls: buttons, a styled text field, a drop-down picker, a segmented
 * row, a switch, a check box, and symbol, dot and spinner widgets. Every control except the text
 * field paints itself in paintEvent with AppTheme colours and the shared helpers: rounded paths,
 * strokes kept inside a rect, and a focus ring shown only when focus arrived by keyboard. The
 * picker and the segments keep a list of label/value pairs and a QVariant selection matched by
 * equality. Their choose checks the index, sets the selection and then emits activated. The switch
 * animates a 0..1 position for clicks and jumps for changes made in code, and the spinner ticks a
 * timer only while shown.
 */
#include "settings/SettingsControls.h"

#include "settings/AppTheme.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

namespace {

// Applied to the whole painter when a control is disabled, so fills, text and pixmaps all dim
// together; the text field's stylesheet uses it to fade its disabled colours instead.
constexpr qreal disabledOpacity = 0.45;

// Fills use this path with equal x and y radii, so they share corners with strokeInside on the
// same rect and radius.
QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A 1-pixel line drawn inside `rect` (the stroke's outer edge on the rect's edge).
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width)
{
    // Fully transparent colours and non-positive widths draw nothing.
    if (colour.alpha() == 0 || width <= 0)
        return;
    // A pen is centred on its path, so shrinking the rect by half the width puts the stroke's
    // outer edge on the rect's edge; the radius shrinks by the same amount, clamped at 0. Example:
    // width 2 on radius 8 gives inset 1 and radius 7.
    const qreal inset = width / 2.0;
    QPen pen(colour, width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), qMax<qreal>(0, radius - inset),
                            qMax<qreal>(0, radius - inset));
}

// Whether keyboard focus should be shown: focused, and reached by keyboard.
bool showsKeyboardFocus(const QWidget* widget)
{
    // The window carries WA_KeyboardFocusChange after focus moves by Tab, backtab or shortcut, so
    // focus alone is not enough to draw a ring.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    // A 2-pixel ring in 90 % headline colour, kept inside the given rect so it never spills past
    // the widget.
    strokeInside(painter, rect, radius, AppTheme::faded(AppTheme::headline(), 0.9), 2.0);
}

} // namespace

// MARK: - SettingsButton

SettingsButton::SettingsButton(const QString& text, bool primary, QWidget* parent)
    : QAbstractButton(parent)
    , primary_(primary)
{
    setText(text);
    setFont(AppTheme::font(13, QFont::Medium));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SettingsButton::setPrimary(bool primary)
{
    primary_ = primary;
    update();
}

void SettingsButton::setSymbol(const QString& name)
{
    symbol_ = name;
    updateGeometry();
    update();
}

QSize SettingsButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // 14 pixels of padding each side, plus 12 for a symbol and a 6-pixel gap when there is also
    // text; at least 64 by 36. Example: 40-pixel text with a symbol gives 40 + 28 + 12 + 6 = 86.
    int width = metrics.horizontalAdvance(text()) + 28;
    if (!symbol_.isEmpty())
        width += 12 + (text().isEmpty() ? 0 : 6);
    return { qMax(64, width), 36 };
}

QSize SettingsButton::minimumSizeHint() const
{
    // Returning the size hint keeps layouts from squeezing the button below its natural width.
    return sizeHint();
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = rounded(box, 8);
    // Primary buttons are filled with ink; secondary ones get the background colour and a faint
    // inside border.
    painter.fillPath(shape, primary_ ? AppTheme::ink() : AppTheme::background());
    if (!primary_)
        strokeInside(painter, box, 8, AppTheme::faded(AppTheme::ink(), 0.18), 1.0);
    // The pressed overlay wins over hover. Hover lightens a primary button with white and darkens
    // a secondary one with ink.
    if (isDown())
        painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), 0.08));
    else if (underMouse() && isEnabled())
        painter.fillPath(shape, AppTheme::faded(primary_ ? Qt::white : AppTheme::ink(), primary_ ? 0.08 : 0.03));
    if (showsKeyboardFocus(this))
        drawFocusRing(painter, box.adjusted(-0.0, -0.0, 0.0, 0.0), 8);

    const QColor foreground = primary_ ? QColor(Qt::white) : AppTheme::ink();
    painter.setPen(foreground);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The symbol, gap and text are measured together and centred as a group. Example: width 100,
    // text 40, symbol 12, gap 6 gives content 58, so the symbol sits at x 21 and the text starts
    // at 39.
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int symbolWidth = symbol_.isEmpty() ? 0 : 12;
    const int gap = (symbolWidth && textWidth) ? 6 : 0;
    const qreal contentWidth = textWidth + symbolWidth + gap;
    qreal x = (width() - contentWidth) / 2.0;
    if (symbolWidth) {
        // The symbol uses the text colour at the screen's pixel ratio. A null pixmap is skipped,
        // but its width is still reserved, so the text keeps its place.
        const QPixmap pixmap = AppTheme::symbol(symbol_, 12, foreground, devicePixelRatioF());
        if (!pixmap.isNull())
            painter.drawPixmap(QPointF(x, (height() - 12) / 2.0), pixmap);
        x += symbolWidth + gap;
    }
    // The box spans the full height so AlignVCenter centres the line vertically; its width is the
    // measured text plus one pixel.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: - SettingsPlainButton

SettingsPlainButton::SettingsPlainButton(const QString& text, const QString& symbol, const QFont& font,
                                         const QColor& colour, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , colour_(colour)
{
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize SettingsPlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The symbol is 4 pixels shorter than a line of text. The text gets 2 pixels each side, the
    // symbol adds its size plus a 4-pixel gap, and the height is a line plus 6.
    const int symbolSize = metrics.height() - 4;
    int width = metrics.horizontalAdvance(text()) + 4;
    if (!symbol_.isEmpty())
        width += symbolSize + 4;
    return { width, metrics.height() + 6 };
}

void SettingsPlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // The colour switches to ink on hover or press only while enabled; otherwise the colour given
    // at construction is used.
    const QColor colour = (isDown() || underMouse()) && isEnabled() ? AppTheme::ink() : colour_;
    const QFontMetrics metrics(font());
    const int symbolSize = metrics.height() - 4;
    // Starts at 2 to match the 2-pixel margin counted in sizeHint.
    qreal x = 2;
    if (!symbol_.isEmpty()) {
        const QPixmap pixmap = AppTheme::symbol(symbol_, symbolSize, colour, devicePixelRatioF());
        if (!pixmap.isNull())
            painter.drawPixmap(QPointF(x, (height() - symbolSize) / 2.0), pixmap);
        x += symbolSize + 4;
    }
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The ring is drawn last, over the symbol and text, with radius 4.
    if (showsKeyboardFocus(this))
        drawFocusRing(painter, QRectF(rect()), 4);
}

// MARK: - SettingsTextField

SettingsTextField::SettingsTextField(const QString& placeholder, bool secure, QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    // The placeholder doubles as the accessible name, so a field without a visible label is still
    // named.
    setAccessibleName(placeholder);
    if (secure)
        setEchoMode(QLineEdit::Password);
    setFont(AppTheme::font(13));
    // Turns off the native macOS focus rectangle, since the stylesheet's focus border plays that
    // part.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    const QColor ink = AppTheme::ink();
    // Formats a colour as CSS rgba, with alpha as a 0..1 fraction.
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    // Border and padding add up to the same 12 x 9 inset whether the border is
    // the 1-pixel rest border or the 2-pixel focus ring.
    setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: %1; border: 1px solid %2; border-radius: 8px;"
                       " padding: 8px 11px; selection-background-color: %3; selection-color: white; }"
                       "QLineEdit:focus { border: 2px solid %4; padding: 7px 10px; }"
                       "QLineEdit:disabled { color: %5; border-color: %6; background: rgba(255,255,255,0.45); }")
            .arg(rgba(ink), rgba(AppTheme::faded(ink, 0.18)), rgba(AppTheme::faded(AppTheme::headline(), 0.85)),
                 rgba(AppTheme::headline()), rgba(AppTheme::faded(ink, disabledOpacity)),
                 rgba(AppTheme::faded(ink, 0.18 * disabledOpacity))));
    // The placeholder colour is set through the palette; the stylesheet above sets none.
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, AppTheme::faded(AppTheme::muted(), 0.85));
    setPalette(p);
    // Heights are floored at 36 here and in both size hints, so the stylesheet's padding cannot
    // yield a shorter field.
    setMinimumHeight(36);
}

QSize SettingsTextField::sizeHint() const
{
    QSize size = QLineEdit::sizeHint();
    size.setHeight(qMax(36, size.height()));
    return size;
}

QSize SettingsTextField::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    size.setHeight(qMax(36, size.height()));
    return size;
}

// MARK: - SettingsMenuPicker

SettingsMenuPicker::SettingsMenuPicker(const QString& title, const SettingsOptions& options, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
    , options_(options)
{
    setAccessibleName(title);
    setFont(AppTheme::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A click, or Space through QAbstractButton's key handling, opens the menu.
    connect(this, &QAbstractButton::clicked, this, &SettingsMenuPicker::popUp);
}

void SettingsMenuPicker::setOptions(const SettingsOptions& options)
{
    options_ = options;
    // The accessible description follows the selected label. updateGeometry is needed because
    // option labels drive sizeHint.
    setAccessibleDescription(selectedLabel());
    updateGeometry();
    update();
}

void SettingsMenuPicker::setSelection(const QVariant& value)
{
    selection_ = value;
    setAccessibleDescription(selectedLabel());
    // No updateGeometry here, because the selection does not change the size hint.
    update();
}

QString SettingsMenuPicker::selectedLabel() const
{
    for (const SettingsOption& option : options_) {
        // An invalid selection matches nothing, even an option whose value is invalid. When values
        // repeat, the first matching option wins.
        if (selection_.isValid() && option.second == selection_)
            return option.first;
    }
    return {};
}

QMenu* SettingsMenuPicker::buildMenu()
{
    // Each build replaces the previous menu. deleteLater defers its destruction to the event loop,
    // and menu_ is a QPointer, so it reads null once the old menu is gone.
    if (menu_)
        menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setAccessibleName(title_);
    menu_->setFont(AppTheme::font(13));
    menu_->setStyleSheet(QStringLiteral(
        "QMenu { background: white; border: 1px solid rgba(33,36,41,0.14); border-radius: 8px; padding: 5px; }"
        "QMenu::item { color: rgb(33,36,41); padding: 5px 18px 5px 6px; border-radius: 5px; }"
        "QMenu::item:selected { background: rgba(33,36,41,0.07); }"
        "QMenu::icon { padding-left: 6px; }"));
    const qreal ratio = devicePixelRatioF();
    // Every item gets an icon: the check mark for the selected option and a transparent blank of
    // the same size and ratio for the rest, so labels line up. Without a check pixmap the blank
    // falls back to 12 by 12 at ratio 1.
    const QPixmap check = AppTheme::symbol(QStringLiteral("checkmark"), 12, AppTheme::ink(), ratio);
    QPixmap blank(check.isNull() ? QSize(12, 12) : check.size());
    blank.setDevicePixelRatio(check.isNull() ? 1.0 : check.devicePixelRatio());
    blank.fill(Qt::transparent);
    for (int i = 0; i < options_.size(); ++i) {
        const SettingsOption& option = options_.at(i);
        const bool selected = selection_.isValid() && option.second == selection_;
        QAction* action = menu_->addAction(QIcon(selected ? check : blank), option.first);
        // Each action keeps the option's index in its data, and its lambda captures the same
        // index. The indices hold only for the options_ list the menu was built from, and popUp
        // rebuilds the menu each time.
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    return menu_;
}

void SettingsMenuPicker::choose(int index)
{
    // Out-of-range indices are ignored. activated is emitted even when the value was already
    // selected.
    if (index < 0 || index >= options_.size())
        return;
    setSelection(options_.at(index).second);
    Q_EMIT activated(options_.at(index).second);
}

void SettingsMenuPicker::popUp()
{
    QMenu* menu = buildMenu();
    // The menu is at least as wide as the picker and opens 2 pixels below its bottom-left corner.
    // popup returns at once, without blocking.
    menu->setMinimumWidth(width());
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void SettingsMenuPicker::keyPressEvent(QKeyEvent* event)
{
    // Up and Down open the menu instead of reaching the base class; every other key goes to
    // QAbstractButton.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        popUp();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize SettingsMenuPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const SettingsOption& option : options_)
        widest = qMax(widest, metrics.horizontalAdvance(option.first));
    // The 40 extra pixels cover 12 of left padding, the 4-pixel gap, the 9-pixel chevron and its
    // 12-pixel right margin (37 in all), so the widest label fits without eliding.
    return { widest + 24 + 16, 36 };
}

QSize SettingsMenuPicker::minimumSizeHint() const
{
    // Narrower than the labels is allowed; paintEvent then elides the label.
    return { 48, 36 };
}

void SettingsMenuPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QRectF box = QRectF(rect());
    const QPainterPath shape = rounded(box, 8);
    painter.fillPath(shape, AppTheme::background());
    // The darker overlay also shows while the menu is open, so the picker looks held while its
    // menu is up.
    if (isDown() || (menu_ && menu_->isVisible()))
        painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), 0.05));
    else if (underMouse() && isEnabled())
        painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), 0.025));
    strokeInside(painter, box, 8, AppTheme::faded(AppTheme::ink(), 0.18), 1.0);
    if (showsKeyboardFocus(this))
        drawFocusRing(painter, box, 8);

    // The indicator: a small downward chevron at the trailing edge.
    const qreal chevron = 9;
    const QPixmap indicator = AppTheme::symbol(QStringLiteral("chevron.down"), chevron, AppTheme::muted(),
                                               devicePixelRatioF());
    // Example: at width 200 the chevron starts at x 179 and the text box runs from 12 with width
    // 163; longer labels end in an ellipsis.
    const qreal indicatorX = width() - 12 - chevron;
    if (!indicator.isNull())
        painter.drawPixmap(QPointF(indicatorX, (height() - chevron) / 2.0), indicator);

    painter.setFont(font());
    painter.setPen(AppTheme::ink());
    const QRectF textBox(12, 0, indicatorX - 12 - 4, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(selectedLabel(), Qt::ElideRight, int(textBox.width())));
}

// MARK: - SettingsSegments

namespace {

// One segment of SettingsSegments. It is checkable, but nextCheckState does nothing and
// autoExclusive is off, so a click never checks it by itself; the row's setSelection sets every
// segment's checked state. TabFocus means a mouse click does not give it focus.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setAutoExclusive(false);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(disabledOpacity);
        const QRectF box = QRectF(rect());
        // A checked segment gets a white tile with a faint border. Unchecked segments show a hover
        // or press overlay only while enabled.
        if (isChecked()) {
            painter.fillPath(rounded(box, 6), AppTheme::background());
            strokeInside(painter, box, 6, AppTheme::faded(AppTheme::ink(), 0.06), 1.0);
        } else if ((underMouse() || isDown()) && isEnabled()) {
            painter.fillPath(rounded(box, 6), AppTheme::faded(AppTheme::ink(), isDown() ? 0.06 : 0.035));
        }
        if (showsKeyboardFocus(this))
            drawFocusRing(painter, box, 6);
        // Checked text is semibold, which is why the row's sizeHint measures every label in
        // DemiBold.
        painter.setFont(AppTheme::font(13, isChecked() ? QFont::DemiBold : QFont::Normal));
        painter.setPen(AppTheme::ink());
        painter.drawText(box, Qt::AlignCenter, text());
    }
    void nextCheckState() override { } // the row decides what is selected
};

} // namespace

// One SegmentButton per option, in option order, each click lambda capturing its index. The first
// layout runs here so segments have geometry before any resize.
SettingsSegments::SettingsSegments(const QString& title, const SettingsOptions& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
{
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < options_.size(); ++i) {
        auto* segment = new SegmentButton(options_.at(i).first, this);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        segments_.append(segment);
    }
    layoutSegments();
}

void SettingsSegments::setSelection(const QVariant& value)
{
    selection_ = value;
    for (int i = 0; i < segments_.size(); ++i)
        segments_.at(i)->setChecked(value.isValid() && options_.at(i).second == value);
    update();
}

int SettingsSegments::selectedIndex() const
{
    for (int i = 0; i < options_.size(); ++i) {
        if (selection_.isValid() && options_.at(i).second == selection_)
            return i;
    }
    return -1;
}

void SettingsSegments::choose(int index)
{
    // A disabled row ignores choose, including calls made from code.
    if (index < 0 || index >= options_.size() || !isEnabled())
        return;
    setSelection(options_.at(index).second);
    Q_EMIT activated(options_.at(index).second);
}

QSize SettingsSegments::sizeHint() const
{
    const QFontMetrics metrics(AppTheme::font(13, QFont::DemiBold));
    // 3 pixels of track margin on each side, each label plus 24, and 3 pixels between segments.
    // Example: labels 30 and 50 wide give 6 + 54 + 74 + 3 = 137.
    int width = 6;
    for (const SettingsOption& option : options_)
        width += metrics.horizontalAdvance(option.first) + 24;
    width += 3 * qMax(0, int(options_.size()) - 1);
    return { width, 36 };
}

void SettingsSegments::resizeEvent(QResizeEvent*)
{
    layoutSegments();
}

void SettingsSegments::changeEvent(QEvent* event)
{
    // The track's opacity depends on isEnabled, so it must repaint when that changes.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void SettingsSegments::layoutSegments()
{
    const int count = int(segments_.size());
    if (count == 0)
        return;
    // The width left after margins and gaps is split evenly. Each edge is rounded on its own, so
    // rounding errors do not build up. Example: width 100 with 3 segments gives an inner width of
    // 88 and 29.33 each, so the segments span 3–32, 35–65 and 68–97.
    const qreal inner = width() - 6 - 3.0 * (count - 1);
    const qreal each = inner / count;
    for (int i = 0; i < count; ++i) {
        const int left = qRound(3 + i * (each + 3));
        const int right = qRound(3 + i * (each + 3) + each);
        segments_.at(i)->setGeometry(left, 3, right - left, height() - 6);
    }
}

void SettingsSegments::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity); // the segments dim themselves alike
    const QRectF box = QRectF(rect());
    // Radius 9 on the track and 6 on segments inset by 3 keep the corners concentric.
    painter.fillPath(rounded(box, 9), AppTheme::selection());
    strokeInside(painter, box, 9, AppTheme::faded(AppTheme::ink(), 0.12), 1.0);
}

// MARK: - SettingsSwitch

namespace {
constexpr int switchWidth = 32;
constexpr int switchHeight = 18;
} // namespace

SettingsSwitch::SettingsSwitch(const QString& accessibleTitle, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleTitle);
    setText(accessibleTitle);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The 32 by 18 track plus 2 pixels each way gives 36 by 22. The margin leaves room for the
    // focus ring drawn one pixel outside the track.
    setFixedSize(sizeHint());
    // The animation is a child of the switch. Each value it produces becomes position_ and
    // triggers a repaint.
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(140);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
}

QSize SettingsSwitch::sizeHint() const
{
    return { switchWidth + 4, switchHeight + 4 };
}

// setChecked from code reaches checkStateSet, while a click goes through nextCheckState, which
// animates.
void SettingsSwitch::checkStateSet()
{
    // Set from code: no animation.
    animation_->stop();
    position_ = isChecked() ? 1.0 : 0.0;
    update();
}

void SettingsSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void SettingsSwitch::animateTo(bool on)
{
    animation_->stop();
    // A hidden switch jumps straight to the end, since there is nothing to animate on screen.
    if (!isVisible()) {
        position_ = on ? 1.0 : 0.0;
        update();
        return;
    }
    // Starting from the current position lets a reversal mid-animation carry on from where the
    // knob is.
    animation_->setStartValue(position_);
    animation_->setEndValue(on ? 1.0 : 0.0);
    animation_->start();
}

void SettingsSwitch::setTint(const QColor& tint)
{
    tint_ = tint;
    update();
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QRectF track(2, 2, switchWidth, switchHeight);
    const qreal radius = switchHeight / 2.0;
    const QColor off = AppTheme::faded(AppTheme::ink(), 0.13);
    // An invalid tint, as after default construction, falls back to the positive colour.
    const QColor on = tint_.isValid() ? tint_ : AppTheme::positive();
    // Linear mix of all four channels. At position 0.5 the track is halfway between the off and on
    // colours.
    const auto mix = [](const QColor& a, const QColor& b, qreal t) {
        return QColor::fromRgbF(
            float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
            float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(off, on, position_));
    painter.drawRoundedRect(track, radius, radius);
    if (isDown()) {
        painter.setBrush(AppTheme::faded(AppTheme::ink(), 0.06));
        painter.drawRoundedRect(track, radius, radius);
    }

    const qreal knob = switchHeight - 4;
    // The 14-pixel knob travels 14 pixels, from 4 to 18. Example: at position 0.5 its left edge is
    // at 11.
    const qreal x = track.left() + 2 + (switchWidth - 4 - knob) * position_;
    const QRectF knobBox(x, track.top() + 2, knob, knob);
    // A faint shadow, shifted 0.6 down and grown 0.4 all round, drawn under the white knob.
    painter.setBrush(QColor(0, 0, 0, 28));
    painter.drawEllipse(knobBox.translated(0, 0.6).adjusted(-0.4, -0.4, 0.4, 0.4));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobBox);
    if (showsKeyboardFocus(this)) {
        // The ring is drawn at full opacity even when disabled, one pixel outside the track with
        // radius + 1, so it follows the pill shape.
        painter.setOpacity(1.0);
        QPen pen(AppTheme::faded(AppTheme::headline(), 0.9), 2.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

// MARK: - SettingsCheckBox

SettingsCheckBox::SettingsCheckBox(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setFont(AppTheme::font(13));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SettingsCheckBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 16-pixel box, an 8-pixel gap, the text and 2 spare pixels; at least 20 high. The text is
    // drawn from x 24, which is 16 + 8.
    return { 16 + 8 + metrics.horizontalAdvance(text()) + 2, qMax(20, metrics.height() + 2) };
}

void SettingsCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // The box sits half a pixel in from the left, centred vertically.
    const QRectF box(0.5, (height() - 16) / 2.0, 16, 16);
    if (isChecked()) {
        painter.fillPath(rounded(box, 4.5), AppTheme::ink());
        if (isDown())
            painter.fillPath(rounded(box, 4.5), AppTheme::faded(Qt::white, 0.15));
        QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath check;
        // The check mark's points are given in the box's own coordinates.
        check.moveTo(box.left() + 4.2, box.top() + 8.3);
        check.lineTo(box.left() + 7.0, box.top() + 11.0);
        check.lineTo(box.left() + 12.0, box.top() + 5.2);
        painter.drawPath(check);
    } else {
        painter.fillPath(rounded(box, 4.5), AppTheme::background());
        if (isDown() || underMouse())
            painter.fillPath(rounded(box, 4.5), AppTheme::faded(AppTheme::ink(), isDown() ? 0.08 : 0.03));
        strokeInside(painter, box, 4.5, AppTheme::faded(AppTheme::ink(), 0.28), 1.0);
    }
    if (showsKeyboardFocus(this))
        drawFocusRing(painter, box.adjusted(-2, -2, 2, 2), 6);
    painter.setPen(AppTheme::ink());
    painter.setFont(font());
    painter.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: - SettingsSymbol

SettingsSymbol::SettingsSymbol(const QString& name, qreal size, const QColor& colour, int frameWidth, QWidget* parent)
    : QWidget(parent)
    , name_(name)
    , size_(size)
    , colour_(colour)
    , frameWidth_(frameWidth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

void SettingsSymbol::setSymbol(const QString& name)
{
    name_ = name;
    update();
}

void SettingsSymbol::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

QSize SettingsSymbol::sizeHint() const
{
    // The side is size_ rounded up, and the width is at least frameWidth_, so 0 means as wide as
    // the symbol. Example: size 12.5 in frame 20 gives 20 by 13.
    const int side = qCeil(size_);
    return { qMax(frameWidth_, side), side };
}

void SettingsSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    // The pixmap is requested from AppTheme on every paint and centred in the frame; a null pixmap
    // leaves the widget blank.
    const QPixmap pixmap = AppTheme::symbol(name_, size_, colour_, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    painter.drawPixmap(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), pixmap);
}

// MARK: - SettingsDot

SettingsDot::SettingsDot(int diameter, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , colour_(colour)
{
    setFixedSize(diameter, diameter);
}

void SettingsDot::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void SettingsDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    // Without a pen the ellipse fills exactly the fixed diameter-sized square.
    painter.drawEllipse(QRectF(rect()));
}

// MARK: - SettingsSpinner

SettingsSpinner::SettingsSpinner(int diameter, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Progress"));
}

void SettingsSpinner::showEvent(QShowEvent* event)
{
    // The timer runs only while shown. The check avoids starting a second one, and hideEvent kills
    // it and zeroes the id so the next show restarts it. At 80 ms a step, 12 steps make one turn
    // in 960 ms.
    if (!timer_)
        timer_ = startTimer(80);
    QWidget::showEvent(event);
}

void SettingsSpinner::hideEvent(QHideEvent* event)
{
    if (timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    QWidget::hideEvent(event);
}

void SettingsSpinner::timerEvent(QTimerEvent*)
{
    step_ = (step_ + 1) % 12;
    update();
}

void SettingsSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = width() / 2.0;
    painter.translate(radius, radius);
    for (int i = 0; i < 12; ++i) {
        // age counts the steps since spoke i was the head: age 0 is fully opaque, and age 11 fades
        // to about 0.22. Spokes lie 30° apart and run from 45 % to 90 % of the radius. Example:
        // diameter 16 gives a pen of 1.78 pixels and spokes from 3.6 to 7.2.
        const int age = (step_ - i + 12) % 12;
        QPen pen(AppTheme::faded(AppTheme::muted(), 1.0 - age / 12.0 * 0.85), qMax(1.5, radius / 4.5), Qt::SolidLine,
                 Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}
