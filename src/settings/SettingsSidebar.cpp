/*
 * Builds the left sidebar: a header with the accent-tinted application picture and the name, a
 * tracked "Workspace" caption, one hand-painted row per page in SettingsPages::all() order, a
 * divider, and a status footer. Rows are checkable buttons that never change their own check
 * state. A click only emits pageChosen, and the owner then calls select to mark the chosen row.
 * Rows are appended in the same order as all(), which lets row() find a page's row by index.
 */
#include "settings/SettingsSidebar.h"

#include "receipts/ReceiptAssets.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// MARK: - Sidebar row

class PageRow : public QAbstractButton {
public:
    // A sidebar row that draws everything itself: the rounded background, the keyboard focus ring,
    // the page symbol, the title and the accent dot for the selected row.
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
    // Leaving this override empty means a click does not toggle the row. Only select() changes the
    // check state, so the highlighted row cannot drift away from the page that is actually shown.
    void nextCheckState() override { } // the view decides the selection
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        // The selected fill takes priority over hover. A pressed row gets ink at 0.05 alpha and a
        // hovered row 0.025.
        if (selected)
            painter.fillPath(shape, AppTheme::selection());
        else if (underMouse() || isDown())
            painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), isDown() ? 0.05 : 0.025));
        // The focus ring is drawn only when focus came from the keyboard, as shown by the window's
        // WA_KeyboardFocusChange. A mouse click does not draw it.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(AppTheme::headline(), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QColor colour = selected ? AppTheme::ink() : AppTheme::muted();
        const QPixmap icon = AppTheme::symbol(SettingsPages::symbol(page_), 15, colour, devicePixelRatioF());
        // The 15-pixel icon is centred in a 20-pixel slot that starts 12 pixels from the left: x =
        // 12 + 2.5 = 14.5. On the fixed 40-pixel height it sits at y = (40 - 15) / 2 = 12.5.
        painter.drawPixmap(QPointF(12 + (20 - 15) / 2.0, (height() - 15) / 2.0), icon);
        painter.setPen(colour);
        painter.setFont(AppTheme::font(13, selected ? QFont::DemiBold : QFont::Normal));
        // The text starts after 12 padding, the 20-pixel icon slot and an 11-pixel gap, which puts
        // it at x 43. Its width leaves room for 12 right padding plus the 5-pixel dot, so it is
        // width - 60; a 172-pixel row gets 112 pixels of text.
        painter.drawText(QRectF(12 + 20 + 11, 0, width() - 12 - 20 - 11 - 12 - 5, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent_);
            // The 5-pixel dot sits 12 pixels from the right edge and is centred vertically at y =
            // (40 - 5) / 2 = 17.5.
            painter.drawEllipse(QRectF(width() - 12 - 5, (height() - 5) / 2.0, 5, 5));
        }
    }

private:
    SettingsPage page_;
    QColor accent_;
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
        // The buffer is in device pixels, so at ratio 2 it is 48 x 48.
        QImage tinted(QSize(24, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter p(&tinted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The picture is scaled to fit the buffer with its aspect ratio kept, then centred. At
            // ratio 2, a 512 x 256 picture becomes 48 x 24, leaving 12 pixels above and below.
            const QSizeF size = QSizeF(icon_.size()).scaled(QSizeF(24, 24) * ratio, Qt::KeepAspectRatio);
            p.drawImage(
                QRectF(QPointF((tinted.width() - size.width()) / 2, (tinted.height() - size.height()) / 2), size),
                icon_);
            // SourceIn keeps the alpha of what was just drawn and replaces its colour with the
            // accent, which turns the picture into a one-colour silhouette.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(tinted.rect(), accent_);
        }
        // Setting the ratio after painting makes a 48 x 48 buffer draw as 24 x 24 logical pixels,
        // which stays sharp on high-density screens.
        tinted.setDevicePixelRatio(ratio);
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), tinted);
    }

private:
    QImage icon_;
    QColor accent_;
};

// Wraps child in a plain box with the given margins and no spacing. The child is reparented into
// the box, and the box is what goes into the caller's layout.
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
    // AbsoluteSpacing adds the tracking in pixels between letters, so a negative value such as
    // -0.7 draws the letters closer together.
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return settingsLabel(text, font, colour, false, parent);
}

} // namespace

SettingsSidebar::SettingsSidebar(const QColor& accent, QWidget* parent)
    : QWidget(parent)
{
    fillBackground(this, AppTheme::surface());
    setFixedWidth(196);
    QVBoxLayout* layout = columnLayout(this, 0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(22, 30, 22, 32);
    headerLayout->setSpacing(10);
    const QImage icon = ReceiptAssets::appIcon();
    // A null picture leaves the header with the name only.
    if (!icon.isNull())
        headerLayout->addWidget(new AppIconView(icon, accent, header), 0, Qt::AlignVCenter);
    headerLayout->addWidget(
        trackedLabel(QStringLiteral("Tillory"), AppTheme::font(19, QFont::Bold), -0.7, AppTheme::ink(), header), 0,
        Qt::AlignVCenter);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    QLabel* section = trackedLabel(QStringLiteral("Workspace"), AppTheme::font(9, QFont::DemiBold), 1.5,
                                   AppTheme::faded(AppTheme::muted(), 0.75), this);
    layout->addWidget(padded(section, 24, 0, 24, 12, this));

    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(12, 0, 12, 0);
    listLayout->setSpacing(5);
    for (SettingsPage page : SettingsPages::all()) {
        auto* pageRow = new PageRow(page, accent, list);
        // The page is captured by value, so each row emits its own page whichever row was created
        // last.
        connect(pageRow, &QAbstractButton::clicked, this, [this, page] { Q_EMIT pageChosen(page); });
        rows_.append(pageRow);
        listLayout->addWidget(pageRow);
    }
    layout->addWidget(list);
    layout->addStretch(1);

    auto* divider = new QWidget(this);
    fillBackground(divider, AppTheme::faded(AppTheme::ink(), 0.1));
    divider->setFixedHeight(1);
    layout->addWidget(padded(divider, 22, 0, 22, 0, this));

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(22, 22, 22, 22);
    footerLayout->setSpacing(7);
    footerLayout->addWidget(new SettingsDot(6, AppTheme::muted(), footer), 0, Qt::AlignVCenter);
    status_ = settingsLabel(QString(), AppTheme::font(11), AppTheme::muted(), false, footer);
    footerLayout->addWidget(status_, 1, Qt::AlignVCenter);
    layout->addWidget(footer);
}

void SettingsSidebar::select(SettingsPage page)
{
    for (QAbstractButton* row : std::as_const(rows_)) {
        // The static_cast works because the constructor only ever appends PageRow objects to
        // rows_.
        auto* pageRow = static_cast<PageRow*>(row);
        pageRow->setChecked(pageRow->page() == page);
    }
}

QAbstractButton* SettingsSidebar::row(SettingsPage page) const
{
    // indexOf gives -1 for a page that is not in the list. The range check also gives null if
    // rows_ were shorter than all().
    const int index = int(SettingsPages::all().indexOf(page));
    return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

void SettingsSidebar::setStatus(const QString& text)
{
    status_->setText(text);
}

QString SettingsSidebar::statusText() const
{
    return status_->text();
}
