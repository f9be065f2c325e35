/*
 * Widgets for choosing a post's background. A button shows the current choice; a pop-up card lists
 * preset rows in a gradient section and a solid section. A click on a row makes the popover emit
 * chosen, and hovering emits hoverChanged with the row's key or nothing. The owner feeds its
 * editor state back through refresh to mark the rows. The popover follows a Compositing object:
 * when compositing is active it paints the card with a shadow margin on a translucent window, and
 * otherwise it paints an opaque card that fills the window.
 */
#include "editor/BackgroundPicker.h"

#include "editor/EditorControls.h"
#include "editor/MeshBackground.h"
#include "platform/Compositing.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

void drawPresetSwatch(QPainter& painter, const QRectF& rect, const BackgroundPreset& preset)
{
    // The mesh image is used when the preset has corners and it renders; otherwise a bottom-left
    // to top-right gradient runs from start to end, and equal colours give a solid fill.
    if (preset.corners) {
        const QImage mesh = MeshBackground::image(*preset.corners);
        if (!mesh.isNull()) {
            // save and restore keep smooth scaling from affecting later drawing.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect, mesh);
            painter.restore();
            return;
        }
    }
    QLinearGradient gradient(rect.bottomLeft(), rect.topRight());
    gradient.setColorAt(0, BackgroundPreset::colour(preset.start));
    gradient.setColorAt(1, BackgroundPreset::colour(preset.end));
    painter.fillRect(rect, gradient);
}

namespace {

void drawClippedSwatch(QPainter& painter, const QRectF& rect, qreal radius,
                       const std::optional<BackgroundPreset>& preset, const QColor& custom)
{
    painter.save();
    // Both preset and custom fills are clipped to the rounded corners of the swatch.
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    painter.setClipPath(clip);
    if (preset)
        drawPresetSwatch(painter, rect, *preset);
    else
        painter.fillRect(rect, custom);
    painter.restore();
}

} // namespace

// MARK: BackgroundPickerButton

BackgroundPickerButton::BackgroundPickerButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("Choose background"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BackgroundPickerButton::show(const std::optional<BackgroundPreset>& selected, const QColor& custom, bool gradient)
{
    selected_ = selected;
    custom_ = custom;
    gradient_ = gradient;
    update();
}

QString BackgroundPickerButton::title() const
{
    return selected_ ? selected_->name : QStringLiteral("Custom color");
}

QString BackgroundPickerButton::subtitle() const
{
    return gradient_ ? QStringLiteral("Gradient") : QStringLiteral("Solid");
}

QSize BackgroundPickerButton::sizeHint() const
{
    // Height is 10 of padding, a 34-pixel swatch and 10 more, so 54.
    return { 238, 10 + 34 + 10 };
}

void BackgroundPickerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel border on pixel centres, so it draws crisp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(AppTheme::border(), 1));
    // While the button is pressed, the tint doubles from 2.5% to 5% of the ink colour.
    painter.setBrush(AppTheme::faded(AppTheme::ink(), isDown() ? 0.05 : 0.025));
    painter.drawRoundedRect(frame, 10, 10);

    const QRectF swatch(10, (height() - 34) / 2.0, 34, 34);
    drawClippedSwatch(painter, swatch, 7, selected_, custom_);

    const qreal textX = swatch.right() + 10;
    const QFont nameFont = AppTheme::font(12, QFont::Medium);
    const QFont kindFont = AppTheme::font(10);
    const QFontMetricsF nameMetrics(nameFont), kindMetrics(kindFont);
    // The name and the kind lines, with a 3-pixel gap, are centred together as one block.
    const qreal blockHeight = nameMetrics.height() + 3 + kindMetrics.height();
    const qreal top = (height() - blockHeight) / 2;
    painter.setFont(nameFont);
    painter.setPen(AppTheme::ink());
    // The 30 pixels held back on the right leave room for the chevron.
    painter.drawText(QRectF(textX, top, width() - textX - 30, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title());
    painter.setFont(kindFont);
    painter.setPen(AppTheme::muted());
    painter.drawText(QRectF(textX, top + nameMetrics.height() + 3, width() - textX - 30, kindMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle());

    const qreal chevron = 10;
    const QPixmap pixmap = AppTheme::symbol(QStringLiteral("chevron.down"), chevron, AppTheme::muted(),
                                            devicePixelRatioF());
    if (!pixmap.isNull())
        painter.drawPixmap(QPointF(width() - 10 - chevron, (height() - chevron) / 2), pixmap);
}

// MARK: PresetRow

PresetRow::PresetRow(BackgroundPreset preset, bool gradient, QWidget* parent)
    : QAbstractButton(parent)
    , preset_(std::move(preset))
    , gradient_(gradient)
{
    setText(preset_.name);
    setAccessibleName((gradient ? QStringLiteral("Gradient ") : QStringLiteral("Solid ")) + preset_.name);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void PresetRow::setMarks(bool selected, bool hovered)
{
    // Unchanged marks skip the repaint.
    if (selected_ == selected && hovered_ == hovered)
        return;
    selected_ = selected;
    hovered_ = hovered;
    update();
}

qreal PresetRow::highlight() const
{
    // Selection wins over hover, so a hovered selected row keeps the stronger tint.
    if (selected_)
        return 0.065;
    return hovered_ ? 0.035 : 0.0;
}

QSize PresetRow::sizeHint() const
{
    return { 256, 8 + 28 + 8 };
}

void PresetRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const qreal opacity = highlight(); opacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::faded(AppTheme::ink(), opacity));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRectF swatch(8, (height() - 28) / 2.0, 36, 28);
    // The empty custom colour is never drawn, because the row always has a preset.
    drawClippedSwatch(painter, swatch, 6, preset_, {});
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppTheme::border(), 1));
    // The border is stroked after the clip is restored, so it is not cut by the clip.
    painter.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const qreal textX = swatch.right() + 10;
    painter.setFont(AppTheme::font(12, selected_ ? QFont::Medium : QFont::Normal));
    painter.setPen(AppTheme::ink());
    painter.drawText(QRectF(textX, 0, width() - textX - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, preset_.name);
    if (selected_) {
        const qreal check = 11;
        const QPixmap pixmap = AppTheme::symbol(QStringLiteral("checkmark"), check, AppTheme::ink(),
                                                devicePixelRatioF());
        if (!pixmap.isNull())
            painter.drawPixmap(QPointF(width() - 8 - check, (height() - check) / 2), pixmap);
    }
}

void PresetRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // Emits this row's key, so the owner can preview the row's background while the pointer is
    // over it.
    Q_EMIT hoverEntered(key());
}

void PresetRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverLeft();
}

// MARK: BackgroundPopover

BackgroundPopover::BackgroundPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::NoDropShadowWindowHint)
{
    setAccessibleName(QStringLiteral("Backgrounds"));
    AppTheme::applyWindowLook(this);
    // The card and its shadow are painted here; the margin round the card
    // shows what lies below. Without compositing the pop-up is the card alone
    // and paints every pixel, so the window may stay translucent throughout.
    setAutoFillBackground(false);
    // Together with the non-filled background, this lets the shadow margin show what lies below
    // the window.
    setAttribute(Qt::WA_TranslucentBackground);
    outer_ = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is resized to the viewport, so the rows take the card's width.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer_->addWidget(scroll);

    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    // Each row's click reports its preset and whether it is a gradient, and its hover is passed
    // on. Each row is also kept in rows_ so that refresh can mark it.
    const auto addSection = [&](const QString& title, const std::vector<BackgroundPreset>& presets, bool gradient) {
        auto* section = new QVBoxLayout;
        section->setSpacing(4);
        QLabel* heading = settingsLabel(title, AppTheme::font(11, QFont::DemiBold), AppTheme::muted(), false, list);
        heading->setContentsMargins(8, 0, 8, 5);
        section->addWidget(heading);
        for (const BackgroundPreset& preset : presets) {
            auto* row = new PresetRow(preset, gradient, list);
            connect(row, &QAbstractButton::clicked, this,
                    [this, row] { Q_EMIT chosen(row->preset(), row->isGradient()); });
            connect(row, &PresetRow::hoverEntered, this, [this](const QString& key) { Q_EMIT hoverChanged(key); });
            connect(row, &PresetRow::hoverLeft, this, [this] { Q_EMIT hoverChanged(std::nullopt); });
            rows_.append(row);
            section->addWidget(row);
        }
        column->addLayout(section);
    };
    addSection(QStringLiteral("Gradients"), BackgroundPreset::gradients(), true);
    column->addSpacing(2);
    column->addWidget(editorRule(Qt::Horizontal, list));
    column->addSpacing(2);
    addSection(QStringLiteral("Solid colors"), BackgroundPreset::solids(), false);
    column->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // the card is its ground
    // Following the desktop's compositing sizes the card at once, before the first show.
    follow(&Compositing::desktop());
}

void BackgroundPopover::follow(Compositing* compositing)
{
    // The old source is disconnected first, so a change there cannot resize this pop-up any more.
    if (compositing_)
        disconnect(compositing_, nullptr, this, nullptr);
    compositing_ = compositing;
    if (compositing_)
        connect(compositing_, &Compositing::changed, this, &BackgroundPopover::applyCompositing);
    applyCompositing();
}

void BackgroundPopover::applyCompositing()
{
    // A shadow needs compositing to show through the translucent margin; without compositing the
    // margin is 0.
    const int margin = compositing_ && compositing_->isActive() ? AppTheme::popupShadowMargin : 0;
    // shift is the change in margin. When the margin goes from 0 to 16 while the pop-up is
    // visible, the window moves 16 pixels up and left, so the card stays where it was.
    const int shift = margin - margin_;
    margin_ = margin;
    setFixedSize(cardSize.width() + 2 * margin, cardSize.height() + 2 * margin);
    // Inside the card's frame.
    outer_->setContentsMargins(margin + 1, margin + 1, margin + 1, margin + 1);
    outer_->activate(); // the lists move with the card before anything is drawn
    if (isVisible() && shift != 0)
        move(pos() - QPoint(shift, shift));
    update();
}

void BackgroundPopover::refresh(const PostEditorState& state)
{
    const std::optional<BackgroundPreset> selected = state.selectedBackground();
    for (PresetRow* row : std::as_const(rows_)) {
        // A row is marked only when both the section and the name match, so a row with the same
        // name in the other section stays unmarked.
        const bool isSelected = row->isGradient() == state.gradient && selected && selected->name == row->preset().name;
        row->setMarks(isSelected, state.hoveredBackground == row->key());
    }
}

QRect BackgroundPopover::card() const
{
    return rect().adjusted(margin_, margin_, -margin_, -margin_);
}

void BackgroundPopover::openBeside(QWidget* anchor)
{
    // The card is placed 8 pixels right of the anchor and centred on the anchor vertically.
    QPoint origin = anchor->mapToGlobal(QPoint(anchor->width() + 8, (anchor->height() - cardSize.height()) / 2));
    if (QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // The clamp keeps the card inside the screen's free area. The max keeps the upper bound
        // from falling below the top when the card is taller than that area, so the card is then
        // pinned to the top.
        origin.setY(
            std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - cardSize.height())));
    }
    // The margin is subtracted so that the card, not the window's corner, lands at origin.
    move(origin - QPoint(margin_, margin_));
    show();
}

void BackgroundPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With a margin, the card and its shadow are painted inside the window; without one, the
    // opaque card fills the whole window.
    if (margin_ > 0)
        AppTheme::paintPopupCard(painter, QRectF(card()));
    else
        AppTheme::paintOpaquePopupCard(painter, QRectF(rect()));
}

void BackgroundPopover::mousePressEvent(QMouseEvent* event)
{
    // A pop-up sees the click outside that closes it; one on the shadow
    // round the card is outside too.
    if (!card().contains(event->position().toPoint())) {
        // The global point is kept so that dismissed can report where the closing click landed.
        closingClick_ = event->globalPosition().toPoint();
        // A press on the shadow is inside the window, so the pop-up hides itself here. A press
        // outside the window is passed on to QFrame, which closes the pop-up.
        if (rect().contains(event->position().toPoint())) {
            hide();
            return;
        }
    }
    QFrame::mousePressEvent(event);
}

void BackgroundPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // The point is taken and cleared before the signal is emitted, so a later hide that no click
    // caused reports nothing.
    const std::optional<QPoint> click = closingClick_;
    closingClick_.reset();
    Q_EMIT dismissed(click);
}
