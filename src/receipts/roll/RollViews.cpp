/*
 * Draws the receipt roll's layered panel: a floating window (RollPanel) holding a container whose
 * children stack, bottom to top, as the paper's soft shadow, the paper roll and a shade under the
 * slot, plus a widget that animates a torn-off receipt falling away. Each call of updateLayer
 * renders the roll shadow into an alpha-only image by filling the paper outline, blurring it,
 * tinting it and clearing the paper's own area; paintEvent then stretches that image over the
 * widget. The falling receipt's pose comes from frameAt, a keyframed easing over progress 0 to 1,
 * which transformFor turns into a turn about the receipt's centre. setProgress stores that pose
 * and drops the cached covered region.
 */
#include "RollViews.h"

#include "receipts/roll/PaperShape.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Blurs an 8-bit alpha image in place with three box passes each way, close to a
// Gaussian of the given standard deviation (in pixels).
void blurAlpha(QImage& alpha, double sigma)
{
    // Example: sigma 6 gives sqrt(145) / 2 ≈ 6.02, so radius 6 and a 13-pixel window. Small sigmas
    // still get radius 1.
    const int radius = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
    const int width = alpha.width();
    const int height = alpha.height();
    std::vector<int> line(static_cast<size_t>(std::max(width, height)));
    auto boxPass = [&](uchar* start, int count, qsizetype stride) {
        // The line is copied out first because the pass writes its results back over pixels it
        // still has to read.
        for (int i = 0; i < count; ++i)
            line[static_cast<size_t>(i)] = start[i * stride];
        int sum = 0;
        const int window = 2 * radius + 1;
        // Pixels outside the image count as zero, so the blur fades toward transparent at the
        // image edges.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < count) ? line[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < count; ++i) {
            // Each output is the window sum divided by the full window, even near the edges. The
            // window then slides one pixel: the leftmost value leaves and the next one enters.
            start[i * stride] = static_cast<uchar>(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? line[static_cast<size_t>(out)] : 0;
            sum += (in < count) ? line[static_cast<size_t>(in)] : 0;
        }
    };
    // Three box passes each way, rows then columns, come far closer to a Gaussian than a single
    // pass.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxPass(alpha.scanLine(y), width, 1);
        for (int x = 0; x < width; ++x)
            boxPass(alpha.bits() + x, height, alpha.bytesPerLine());
    }
}

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

RollShadowView::RollShadowView(QWidget* parent)
    : QWidget(parent)
{
    // Clicks pass through to the widgets beneath. Qt does not fill the background, so only the
    // shadow pixels are painted.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPolygonF RollShadowView::paperOutline(double paperHeight)
{
    using namespace RollGeometry;
    QPolygonF outline;
    outline << QPointF(sideMargin, 0) << QPointF(sideMargin + receiptWidth, 0);
    // 65 points run from the right edge back to the left. They alternate between 3 points above
    // the bottom (even i) and the bottom itself (odd i), giving the zigzag edge. The two top
    // corners close the polygon.
    for (int i = 64; i >= 0; --i)
        outline << QPointF(sideMargin + i * double(receiptWidth) / 64, i % 2 == 0 ? paperHeight - 3 : paperHeight);
    return outline;
}

void RollShadowView::updateLayer()
{
    // With drawing off, the old image is dropped, and a repaint is asked for only if an image
    // existed.
    if (!drawn) {
        if (!image_.isNull()) {
            image_ = QImage();
            update();
        }
        return;
    }
    // A top-level shadow view is always rendered at twice its size. Inside another window it
    // follows the screen's pixel ratio, so 100 × 50 at 1.5 gives a 150 × 75 image.
    const double scale = window() == this ? 2.0 : devicePixelRatioF();
    if (width() <= 0 || height() <= 0)
        return;
    QImage image(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return; // keeps the previous picture
    image.fill(Qt::transparent);

    // With no paper hanging out, the stored layer is a fully transparent image.
    if (paperHeight > 0) {
        const QPolygonF outline = paperOutline(paperHeight);
        // Coverage of the paper, blurred, becomes the shadow.
        QImage mask(image.size(), QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            // The shadow sits 2 points higher than the paper.
            painter.translate(0, -2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawPolygon(outline, Qt::WindingFill);
        }
        // The blur is 3 points turned into pixels: at scale 2, sigma 6.
        blurAlpha(mask, 3 * scale);

        QPainter painter(&image);
        QImage tint(image.size(), QImage::Format_ARGB32_Premultiplied);
        // This is black at alpha 18 of 255. DestinationIn multiplies it by the blurred mask's
        // alpha, so the tint is 7 % under full coverage and fades out with the blur.
        tint.fill(QColor(0, 0, 0, qRound(255 * 0.07)));
        {
            QPainter tinter(&tint);
            tinter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tinter.drawImage(0, 0, mask);
        }
        painter.drawImage(0, 0, tint);
        // The paper area itself stays clear: only the shadow around it remains.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // The paper is cleared without the 2-point lift, so the shadow lying under the paper
        // vanishes. Only the blurred fringe at the sides and below remains.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(outline, Qt::WindingFill);
    }
    // Kept as alpha alone, which paints as black: the shadow has no other colour,
    // and the layer stays in memory as long as the roll is open.
    QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    if (alpha.isNull())
        return;
    alpha.setDevicePixelRatio(scale);
    image_ = alpha;
    update();
}

void RollShadowView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    // The image is stretched onto the whole widget. After a resize it stays scaled until the next
    // updateLayer.
    painter.drawImage(rect(), image_);
}

PaperRollView::PaperRollView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

SlotShadowView::SlotShadowView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SlotShadowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    // The shade is black at 20 % along the top edge and clear at the bottom.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, height()));
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.2));
    gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    gradient.setSpread(QGradient::PadSpread);
    painter.fillRect(rect(), gradient);
}

PaperContainer::PaperContainer(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , rollShadow_(new RollShadowView(this))
    , paperRoll_(new PaperRollView(this))
    , slotShadow_(new SlotShadowView(this))
{
    using namespace RollGeometry;
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(frame);
    rollShadow_->setGeometry(rect());
    paperRoll_->setGeometry(rect());
    slotShadow_->setGeometry(sideMargin, 0, receiptWidth, slotHeight);
    // Children stack in creation order with the shadow lowest, and raise() lifts the slot shade
    // above the paper. The shade spans the receipt width at the side margin and is slotHeight
    // tall.
    slotShadow_->raise();
}

void PaperContainer::resizeEvent(QResizeEvent* event)
{
    // The shadow always covers the container; the paper keeps its own size.
    rollShadow_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

RollPanel::RollPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // The panel is translucent and is never activated or focused, so showing it leaves keyboard
    // focus where it was. Mouse tracking delivers move events even when no button is held.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Tillory receipts"));
}

void RollPanel::setContentView(QWidget* view)
{
    // The previous content view is deleted, not detached, because the panel owns it. A null view
    // leaves the panel empty.
    delete content_;
    content_ = view;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
}

void RollPanel::resizeEvent(QResizeEvent* event)
{
    if (content_)
        content_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

// receipt must be non-null here, since its size is read at once. If it is destroyed later,
// follow() does nothing.
TearOffGhost::TearOffGhost(const QPixmap& picture, const QPainterPath& paper, QWidget* receipt, QWidget* parent)
    : QWidget(parent)
    , picture_(picture)
    , paper_(paper)
    , receipt_(receipt)
    , receiptSize_(receipt->size())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    const QRectF local(QPointF(0, 0), QSizeF(receiptSize_));
    QRectF bounds = local;
    // 49 poses (progress 0, 1/48, …, 1) are sampled and the transformed receipt rectangles united,
    // so the widget is sized once to hold the fall. The 2 extra pixels on each side leave room for
    // antialiased edges.
    for (int step = 0; step <= 48; ++step)
        bounds |= transformFor(frameAt(step / 48.0), local.size()).mapRect(local);
    reach_ = bounds.toAlignedRect().adjusted(-2, -2, 2, 2);
    follow();
}

void TearOffGhost::follow()
{
    // reach_ is relative to the receipt's top-left corner. Because receipt and ghost share a
    // parent, adding the receipt's position keeps the ghost with it.
    if (receipt_)
        setGeometry(reach_.translated(receipt_->pos()));
}

TearOffGhost::Frame TearOffGhost::frameAt(double progress)
{
    struct Key {
        double time;
        QPointF offset;
        double angle;
    };
    static const std::array<Key, 4> keys { {
        { 0.0, QPointF(0, 0), 0.0 },
        { 0.22, QPointF(3, 5), -0.035 },
        { 0.42, QPointF(-7, 23), 0.055 },
        { 1.0, QPointF(20, 95), 0.16 },
    } };
    // Eased out, eased in and out, eased in, over the three segments.
    static const std::array<QEasingCurve, 3> curves { bezier(0, 0, 0.58, 1), bezier(0.42, 0, 0.58, 1),
                                                      bezier(0.42, 0, 1, 1) };

    const double t = std::clamp(progress, 0.0, 1.0);
    size_t segment = 0;
    // This picks the segment whose end time t has not passed. For t = 0.3: it is past 0.22 but not
    // 0.42, so segment 1, with local progress (0.3 − 0.22) / 0.2 = 0.4 before easing. t = 1 stops
    // at segment 2 with local progress 1.
    while (segment + 1 < curves.size() && t > keys[segment + 1].time)
        ++segment;
    const Key& from = keys[segment];
    const Key& to = keys[segment + 1];
    const double local = curves[segment].valueForProgress((t - from.time) / (to.time - from.time));

    Frame frame;
    frame.offset = from.offset + (to.offset - from.offset) * local;
    frame.angle = from.angle + (to.angle - from.angle) * local;
    // Fully visible until 0.38 of the way, then fading out linearly.
    frame.opacity = t <= 0.38 ? 1.0 : 1.0 - (t - 0.38) / (1.0 - 0.38);
    return frame;
}

QTransform TearOffGhost::transformFor(const Frame& frame, const QSizeF& receiptSize)
{
    const QPointF centre(receiptSize.width() / 2, receiptSize.height() / 2);
    QTransform transform;
    // QTransform applies the last-called step first. A point is moved so the centre sits at the
    // origin, rotated, then moved back and on by the offset. The centre itself lands at centre +
    // offset.
    transform.translate(centre.x() + frame.offset.x(), centre.y() + frame.offset.y());
    transform.rotateRadians(frame.angle);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

void TearOffGhost::setProgress(double progress)
{
    frame_ = frameAt(progress);
    // A new pose invalidates the cached covered region. follow() picks up any move of the receipt
    // since the last frame.
    shape_.reset();
    follow();
    update();
}

double TearOffGhost::shownOpacity() const
{
    if (frame_.opacity <= 0)
        return 0;
    // Without fading, the picture stays fully opaque until the pose's opacity reaches 0, which
    // frameAt gives only at progress 1.
    return fades ? frame_.opacity : 1;
}

QRegion TearOffGhost::shape() const
{
    if (shownOpacity() <= 0)
        return {};
    if (!shape_) {
        QTransform placed = transformFor(frame_, QSizeF(receiptSize_));
        // The pose transform followed by a shift by reach_'s origin maps the paper outline from
        // receipt coordinates into this widget's coordinates. paintEvent uses the same mapping.
        placed *= QTransform::fromTranslate(-reach_.x(), -reach_.y());
        shape_ = PaperShape::covered(placed.map(paper_), rect(), PaperShape::Edge::Dropped);
    }
    return *shape_;
}

void TearOffGhost::paintEvent(QPaintEvent*)
{
    const double opacity = shownOpacity();
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // The painter first moves into reach_'s frame, then combines the pose transform, so the
    // picture is drawn at its receipt-local rectangle.
    painter.translate(-reach_.topLeft());
    painter.setTransform(transformFor(frame_, QSizeF(receiptSize_)), true);
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(receiptSize_)), picture_, QRectF(picture_.rect()));
}
