/*
 * Supplies the small factories and widgets that settings pages are assembled from. Labels get
 * plain text, a font and a palette colour, plus a faded colour for the disabled state. Layouts get
 * zero margins. SettingsCard stacks an optional section label over a SettingsCardSurface, which
 * paints the rounded fill and border, and rows go into the surface's layout. Switch rows and notes
 * share one text column of a title over a wrapping, muted detail.
 */
#include "settings/SettingsCards.h"

#include "settings/AppTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

QLabel* settingsLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text shows strings such as "<b>" literally instead of as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Disabled labels keep their own hue, faded to 0.45, rather than the palette's default
    // disabled colour.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, AppTheme::faded(colour, 0.45));
    label->setPalette(palette);
    if (wrap) {
        // As tall as the wrapped text at the width it gets, never stretched:
        // extra height would open gaps between a title and its detail.
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A fixed vertical policy with height-for-width makes the layout ask the label how tall it
        // is at the width it gives it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    return label;
}

QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    QLabel* label = settingsLabel(title, AppTheme::font(12, QFont::DemiBold), AppTheme::ink(), false, parent);
    label->setContentsMargins(2, 0, 2, 0);
    return label;
}

QVBoxLayout* columnLayout(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* rowLayout(QWidget* owner, int spacing)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
}

// MARK: - Card

SettingsCardSurface::SettingsCardSurface(qreal radius, bool bordered, QWidget* parent)
    : QWidget(parent)
    , radius_(radius)
    , bordered_(bordered)
    , fill_(AppTheme::surface())
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsCardSurface::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void SettingsCardSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, radius_, radius_);
    painter.fillPath(shape, fill_);
    // The 1-pixel border is drawn half a pixel inside so the antialiased line falls on pixel
    // centres and is not clipped at the edges; the radius shrinks by the same 0.5 to follow the
    // fill's curve.
    if (bordered_) {
        painter.setPen(QPen(AppTheme::border(), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
    }
}

SettingsCard::SettingsCard(const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = columnLayout(this, 10);
    if (title) {
        title_ = sectionLabel(*title, this);
        layout->addWidget(title_);
    }
    surface_ = new SettingsCardSurface(13, true, this);
    layout->addWidget(surface_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsCard::addRow(QWidget* row)
{
    surface_->contentLayout()->addWidget(row);
}

void SettingsCard::addDivider()
{
    surface_->contentLayout()->addWidget(rowDivider(surface_));
}

// MARK: - Switch row

namespace {

// Title over a muted detail that wraps: the text column of switch rows and notes.
QWidget* textColumn(const QString& title, qreal titleSize, const QString& detail, qreal detailSize, int spacing,
                    QLabel** titleOut, QLabel** detailOut, QWidget* parent)
{
    auto* column = new QWidget(parent);
    QVBoxLayout* layout = columnLayout(column, spacing);
    QLabel* titleLabel = settingsLabel(title, AppTheme::font(titleSize, QFont::Medium), AppTheme::ink(), true, column);
    QLabel* detailLabel = settingsLabel(detail, AppTheme::font(detailSize), AppTheme::muted(), true, column);
    layout->addWidget(titleLabel);
    layout->addWidget(detailLabel);
    // Expanding across takes the width left between the symbol and the switch; fixed height keeps
    // the row as tall as its text.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (titleOut)
        *titleOut = titleLabel;
    if (detailOut)
        *detailOut = detailLabel;
    return column;
}

} // namespace

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new SettingsSymbol(icon, 16, AppTheme::muted(), 24, this), 0, Qt::AlignVCenter);
    // Stretch 1 gives the text column all spare width, pushing the switch to the trailing edge.
    layout->addWidget(textColumn(title, 13, subtitle, 10, 5, &title_, &subtitle_, this), 1, Qt::AlignVCenter);
    layout->addSpacing(10);
    switch_ = new SettingsSwitch(title, this);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
}

// MARK: - Divider

RowDivider::RowDivider(int leadingInset, QWidget* parent)
    : QWidget(parent)
    , inset_(leadingInset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The desktop's separator (ink at about 10 %) at 60 % opacity.
    painter.fillRect(QRect(inset_, 0, width() - inset_, 1), AppTheme::faded(AppTheme::ink(), 0.1 * 0.6));
}

QWidget* rowDivider(QWidget* parent)
{
    return new RowDivider(52, parent);
}

// MARK: - Note

QWidget* note(const QString& title, const QString& detail, const QString& icon, const QColor& accent, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(11);
    // Top alignment keeps the symbol beside the title when the detail wraps onto several lines.
    layout->addWidget(new SettingsSymbol(icon, 16, accent, 0, row), 0, Qt::AlignTop);
    layout->addWidget(textColumn(title, 12, detail, 11, 6, nullptr, nullptr, row), 1, Qt::AlignTop);
    return row;
}

QWidget* cardRow(QWidget* parent, int spacing)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 16);
    // A negative spacing leaves the layout's own default spacing.
    if (spacing >= 0)
        layout->setSpacing(spacing);
    return row;
}
