/*
 * Shows one ReceiptContent as a fixed-size widget. Every public constructor hands off to the
 * private one, which creates the hidden connect and share buttons and fixes the size from the
 * content's height under the current options. All drawing goes through ReceiptPainter::paint. On
 * screen, paintEvent copies cache_, a rendering at the window's pixel ratio that invalidate()
 * drops whenever the torn top or the options change. Pointer events show and hide the share
 * button, and the tearing-off flag suppresses that button, clicks and posting.
 */
#include "receipts/ReceiptView.h"

#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptPainter.h"

#include <QCursor>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>

#include <cmath>

namespace {

// The plate and the label of the connect button are painted on the paper
// underneath, so they also show in the rendered image: the button itself is only
// the place to click. It draws nothing but a focus frame; even a transparent
// label would load the default interface font for nothing.
class PaperButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
};

// The share button is the bare symbol on the paper: no frame or panel in any
// state, where a tool button would raise one under the pointer.
class SymbolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The icon is drawn centred at iconSize inside the button's rectangle, in disabled mode
        // when the button is disabled.
        icon().paint(&painter, QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize(), rect()),
                     Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

ReceiptView::ReceiptView(const Order& order, QWidget* parent)
    : ReceiptView(ReceiptContent::forOrder(order), parent)
{
}

ReceiptView::ReceiptView(const SalesSummary& summary, QWidget* parent)
    : ReceiptView(ReceiptContent::forSummary(summary), parent)
{
}

ReceiptView::ReceiptView(const MilestoneReceipt& milestone, QWidget* parent)
    : ReceiptView(ReceiptContent::forMilestone(milestone), parent)
{
}

ReceiptView::ReceiptView(bool onboardingWelcome, bool connected, bool syncing, std::optional<QString> error,
                         QWidget* parent)
    : ReceiptView(ReceiptContent::forOnboarding(onboardingWelcome, connected, syncing, std::move(error)), parent)
{
    const QString title = connected ? QStringLiteral("Connection settings \u2192")
                                    : QStringLiteral("Connect your service \u2192");
    connectButton_->setText(title);
    connectButton_->setAccessibleName(title);
    // An x of 18 and a width of paperWidth − 36 = 234 keep the click area between the paper's
    // 18-point margins.
    connectButton_->setGeometry(18, 324, int(paperWidth) - 36, 32);
    connectButton_->setCursor(Qt::PointingHandCursor);
    connect(connectButton_, &QPushButton::clicked, this, &ReceiptView::connectOnboarding);
    connectButton_->show();
}

ReceiptView::ReceiptView(ReceiptContent content, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content))
{
    // The paper has transparent torn teeth and the widget paints only the cached image, so nothing
    // behind it is filled.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Tracking makes mouseMoveEvent arrive with no button pressed, so hovering can bring the share
    // button back.
    setMouseTracking(true);

    // Made for every receipt, placed and shown only on welcome and empty-state receipts.
    connectButton_ = new PaperButton(QStringLiteral("Connect your service \u2192"), this);
    connectButton_->hide();

    postButton_ = new SymbolButton(this);
    const QImage share = ReceiptAssets::symbolImage(QStringLiteral("share"), 48, Qt::black);
    if (!share.isNull())
        postButton_->setIcon(QIcon(QPixmap::fromImage(share)));
    postButton_->setIconSize(QSize(12, 12));
    postButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    postButton_->setToolTip(QStringLiteral("Create receipt image"));
    postButton_->setAccessibleName(QStringLiteral("Create receipt image"));
    postButton_->setCursor(Qt::PointingHandCursor);
    postButton_->resize(postButtonSize, postButtonSize);
    connect(postButton_, &QToolButton::clicked, this, &ReceiptView::createPost);
    postButton_->hide();

    height_ = currentHeight();
    // The height can be fractional, so it is rounded up to keep the whole paper inside the widget.
    setFixedSize(int(paperWidth), qCeil(height_));
    placePostButton();
}

ReceiptView::~ReceiptView() = default;

double ReceiptView::heightFor(const ReceiptContent& content, const ReceiptOptions& options)
{
    return content.height(options);
}

double ReceiptView::currentHeight() const
{
    return content_.height(ReceiptOptions::current());
}

void ReceiptView::paint(QPainter& painter) const
{
    paint(painter, ReceiptOptions::current());
}

void ReceiptView::paint(QPainter& painter, const ReceiptOptions& options) const
{
    ReceiptPainter::paint(painter, content_, QSizeF(paperWidth, height_), hasTornTop_, options);
}

QImage ReceiptView::renderedPaper(qreal scale) const
{
    return renderedPaper(scale, ReceiptOptions::current());
}

QImage ReceiptView::renderedPaper(qreal scale, const ReceiptOptions& options) const
{
    // Written this way, the test also rejects NaN along with zero and negative scales.
    if (!(scale > 0))
        return {};
    // Example: at scale 2, a 588-point sale gives 540 × 1176 pixels.
    const QSize pixels(int(std::ceil(paperWidth * scale)), int(std::ceil(height_ * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // 72 dots per inch: one font point is one unit of the receipt's coordinates.
    image.setDotsPerMeterX(2835);
    // ReceiptFonts divides by the device's logicalDpiY, so at this density its size conversion
    // factor is 1.
    image.setDotsPerMeterY(2835);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        paint(painter, options);
    }
    // The ratio is set only after painting, which drew through an explicit scale in raw pixels.
    // Drawn at the origin, the image then covers exactly the paper's size in points.
    image.setDevicePixelRatio(scale);
    return image;
}

void ReceiptView::refreshAppearance()
{
    height_ = currentHeight();
    // placePostButton reads width() and height_, so it runs only after both are updated.
    setFixedSize(int(paperWidth), qCeil(height_));
    placePostButton();
    invalidate();
}

void ReceiptView::setHasTornTop(bool torn)
{
    // Returning early keeps the cached rendering when nothing changed.
    if (hasTornTop_ == torn)
        return;
    hasTornTop_ = torn;
    invalidate();
}

void ReceiptView::setTearingOff(bool tearing)
{
    isTearingOff_ = tearing;
    // Clearing the flag does not show the button again; the next enter, move or show does.
    if (tearing)
        postButton_->hide();
}

void ReceiptView::createPost()
{
    if (isTearingOff_)
        return;
    const bool wasHidden = postButton_->isHidden();
    const bool wasTorn = hasTornTop_;
    postButton_->hide();
    // The shared image always shows a torn top edge.
    hasTornTop_ = true;
    // At scale 4 the image is 1080 pixels wide. It uses the current options, and the torn top is
    // already set above.
    const QImage image = renderedPaper(4);
    if (!image.isNull() && onCreatePost)
        onCreatePost(image);
    // The torn flag and the button visibility go back to what they were before posting.
    hasTornTop_ = wasTorn;
    postButton_->setVisible(!wasHidden);
    update();
}

void ReceiptView::connectOnboarding()
{
    if (onConnect)
        onConnect();
}

void ReceiptView::invalidate()
{
    cache_ = QImage();
    update();
}

void ReceiptView::placePostButton()
{
    // Centred horizontally: (270 − 22) / 2 = 124. Vertically it sits 33 points above the bottom,
    // for example at y 555 on 588-point paper.
    postButton_->move(int(std::round((width() - postButton_->width()) * 0.5)),
                      int(std::round(height_ - postButtonBottomInset)));
}

namespace {

qreal layerRatio(const QWidget& view)
{
    // Before the widget has a native window, 2 is used as the pixel ratio.
    return view.window() && view.window()->windowHandle() ? view.devicePixelRatioF() : 2.0;
}

} // namespace

void ReceiptView::updateLayer()
{
    // A failed rendering keeps the previous picture.
    QImage rendered = renderedPaper(layerRatio(*this));
    if (!rendered.isNull())
        cache_ = std::move(rendered);
}

void ReceiptView::paintEvent(QPaintEvent*)
{
    // The cache is rebuilt when it is missing or when the ratio changed, for example after the
    // window moves to a screen with a different ratio.
    if (cache_.isNull() || cache_.devicePixelRatio() != layerRatio(*this))
        updateLayer();
    if (cache_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), cache_);
}

void ReceiptView::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted so it does not also reach the parent.
    event->accept();
    if (!isTearingOff_ && onDismiss)
        onDismiss();
}

void ReceiptView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    postButton_->setVisible(!isTearingOff_);
}

void ReceiptView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // Each move shows the button again, so it returns once tearing off ends while the pointer
    // stays inside.
    postButton_->setVisible(!isTearingOff_);
}

void ReceiptView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    postButton_->hide();
}

void ReceiptView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePostButtonFromPointer();
}

void ReceiptView::updatePostButtonFromPointer()
{
    // When the pointer already lies over the receipt the button shows at once.
    if (isTearingOff_) {
        postButton_->hide();
        return;
    }
    // The cursor's global position is mapped into widget coordinates and tested against the
    // widget's rectangle.
    postButton_->setVisible(rect().contains(mapFromGlobal(QCursor::pos())));
}
