#include "receipts/PaperTexture.h"

#include <QCoreApplication>
#include <QLineF>
#include <QPainter>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <vector>

#include <malloc.h>

namespace ReceiptPainter {

namespace {

    class XorShift {
    public:
        explicit XorShift(std::uint64_t seed)
            : x_(seed)
        {
        }
        double next()
        {
            x_ ^= x_ << 13;
            x_ ^= x_ >> 7;
            x_ ^= x_ << 17;
            return double(x_ & 0xFFFFFF) / 16777215.0;
        }

    private:
        std::uint64_t x_;
    };

    struct CachedTexture {
        double w, h, scale;
        QImage image;
    };

    std::list<CachedTexture>& textureCache()
    {
        static std::list<CachedTexture> cache;
        return cache;
    }

    // Kept between textures: fresh multi-megabyte buffers cost more in page
    // faults than the drawing itself.
    std::vector<float>& scratchLevels()
    {
        static std::vector<float> buffer;
        return buffer;
    }

    // The cache and the scratch serve a burst of receipts (a roll filling up);
    // a few seconds after the last texture they are given back, so that a tray
    // application idling for hours does not hold them. Main thread only.
    void releaseWhenIdle()
    {
        if (!QCoreApplication::instance())
            return;
        static QTimer* const timer = [] {
            auto* idle = new QTimer(); // for the life of the process
            idle->setSingleShot(true);
            idle->setInterval(std::chrono::seconds(5));
            QObject::connect(idle, &QTimer::timeout, [] {
                textureCache().clear();
                std::vector<float>().swap(scratchLevels());
                ::malloc_trim(0);
            });
            return idle;
        }();
        timer->start();
    }

    // The texture is thousands of specks and fibres far smaller than a pixel and
    // nearly transparent. Drawn one by one through QPainter they cost tens of
    // milliseconds and mostly vanish in 8-bit rounding, so their exact coverage is
    // accumulated in a floating-point grey level of the white paper they lie on,
    // turned into an opaque image once.
    class TextureBuffer {
    public:
        TextureBuffer(int width, int height, double scale)
            : width_(width)
            , height_(height)
            , scale_(scale)
            , level_(scratchLevels())
        {
            level_.assign(std::size_t(width) * std::size_t(height), 1.0f);
        }

        // Source-over of `grey` at `alpha` onto pixel (x, y).
        void blend(int x, int y, float grey, float alpha)
        {
            if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0)
                return;
            float& level = level_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
            level = grey * alpha + level * (1 - alpha);
        }

        // A filled circle, antialiased by the distance of each pixel centre to its
        // edge; inside the inner span every pixel is fully covered.
        void circle(double x, double y, double d, float grey, float alpha)
        {
            const double cx = (x + d / 2) * scale_, cy = (y + d / 2) * scale_, r = d / 2 * scale_;
            const double outer = r + 0.5, inner = r - 0.5;
            const int top = std::max(0, int(std::floor(cy - outer))),
                      bottom = std::min(height_ - 1, int(std::ceil(cy + outer)));
            for (int py = top; py <= bottom; ++py) {
                const double dy = py + 0.5 - cy;
                if (std::abs(dy) >= outer)
                    continue;
                const double outerHalf = std::sqrt(outer * outer - dy * dy);
                const double innerHalf = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : -1;
                const int left = std::max(0, int(std::floor(cx - outerHalf))),
                          right = std::min(width_ - 1, int(std::ceil(cx + outerHalf)));
                const int fullLeft = innerHalf > 0 ? int(std::ceil(cx - innerHalf - 0.5)) : right + 1;
                const int fullRight = innerHalf > 0 ? int(std::floor(cx + innerHalf - 0.5)) : right;
                float* row = level_.data() + std::size_t(py) * std::size_t(width_);
                const auto edge = [&](int px) {
                    const double dx = px + 0.5 - cx;
                    const double coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
                    const float a = float(alpha * coverage);
                    row[px] = grey * a + row[px] * (1 - a);
                };
                for (int px = left; px <= right && px < fullLeft; ++px)
                    edge(px);
                const float keep = 1 - alpha, add = grey * alpha;
                for (int px = std::max(fullLeft, left); px <= std::min(fullRight, right); ++px)
                    row[px] = add + row[px] * keep;
                for (int px = std::max(fullRight + 1, fullLeft); px <= right; ++px)
                    edge(px);
            }
        }

        // The ellipse inscribed in (x, y, width, height), spread over the pixels its
        // box overlaps in proportion to the overlap (the ellipse is at most a few
        // pixels across).
        void speck(double x, double y, double width, double height, float grey, float alpha)
        {
            const double x0 = x * scale_, y0 = y * scale_, x1 = (x + width) * scale_, y1 = (y + height) * scale_;
            constexpr double ellipseShare = M_PI / 4;
            for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py) {
                const double oy = std::min(y1, py + 1.0) - std::max(y0, double(py));
                for (int px = int(std::floor(x0)); px < int(std::ceil(x1)); ++px) {
                    const double ox = std::min(x1, px + 1.0) - std::max(x0, double(px));
                    blend(px, py, grey, float(alpha * std::min(1.0, ox * oy * ellipseShare)));
                }
            }
        }

        // A line `lineWidth` wide along the cubic curve, sampled finely and each
        // piece's area shared bilinearly among the four nearest pixels.
        void fibre(QPointF p0, QPointF c1, QPointF c2, QPointF p3, double lineWidth, float grey, float alpha)
        {
            const auto at = [&](double t) {
                const double u = 1 - t;
                return (p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t)) * scale_;
            };
            const double chord = QLineF(p0, p3).length() * scale_;
            const int steps = std::max(2, int(std::ceil(chord * 2)));
            QPointF previous = at(0);
            for (int k = 1; k <= steps; ++k) {
                const QPointF next = at(double(k) / steps);
                const QPointF middle = (previous + next) / 2 - QPointF(0.5, 0.5);
                const double area = QLineF(previous, next).length() * lineWidth * scale_;
                const int ix = int(std::floor(middle.x())), iy = int(std::floor(middle.y()));
                const double fx = middle.x() - ix, fy = middle.y() - iy;
                blend(ix, iy, grey, float(alpha * std::min(1.0, area * (1 - fx) * (1 - fy))));
                blend(ix + 1, iy, grey, float(alpha * std::min(1.0, area * fx * (1 - fy))));
                blend(ix, iy + 1, grey, float(alpha * std::min(1.0, area * (1 - fx) * fy)));
                blend(ix + 1, iy + 1, grey, float(alpha * std::min(1.0, area * fx * fy)));
                previous = next;
            }
        }

        void writeTo(QImage& image) const
        {
            for (int y = 0; y < height_; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                const float* levels = level_.data() + std::size_t(y) * std::size_t(width_);
                for (int x = 0; x < width_; ++x) {
                    const unsigned v = unsigned(levels[x] * 255.0f + 0.5f);
                    line[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
                }
            }
        }

    private:
        int width_, height_;
        double scale_;
        std::vector<float>& level_;
    };

    void drawTextureShapes(TextureBuffer& buffer, double w, double h)
    {
        XorShift washes(0xA19C52B8D6037F41ULL);
        for (int i = 0; i < 36; ++i) {
            const double d = 16 + 42 * washes.next();
            const double x = w * washes.next() - d / 2;
            const double y = h * washes.next() - d / 2;
            buffer.circle(x, y, d, 0.9f, 0.01f);
        }

        XorShift specks(0x86B69775625AFAEDULL);
        const auto count = static_cast<long long>(w * h / 7);
        for (long long i = 0; i < count; ++i) {
            const double x = w * specks.next();
            const double y = h * specks.next();
            const double d = 0.18 + 0.48 * specks.next();
            const bool light = specks.next() > 0.55;
            const double alpha = 0.015 + 0.025 * specks.next();
            buffer.speck(x, y, d, 0.7 * d, light ? 1.0f : 0.48f, float(alpha));
        }

        // Fibres continue the specks' sequence.
        const auto fibres = static_cast<long long>(h);
        for (long long i = 0; i < fibres; ++i) {
            const double x = w * specks.next();
            const double y = h * specks.next();
            const double length = 0.7 + 1.7 * specks.next();
            const double angle = 2 * M_PI * specks.next();
            const double dx = length * std::cos(angle), dy = length * std::sin(angle);
            buffer.fibre(QPointF(x, y), QPointF(x + 0.3 * dx, y + 0.5 * dy), QPointF(x + 0.7 * dx, y + 0.6 * dy),
                         QPointF(x + dx, y + dy), 0.15, 0.45f, 0.02f);
        }
    }

    // The texture depends only on the paper size and the pixel density, so each
    // combination is drawn once and reused while receipts keep coming: a roll of
    // sale receipts shares one.
    QImage cachedTexture(double w, double h, double scale)
    {
        releaseWhenIdle();
        std::list<CachedTexture>& cache = textureCache();
        // About twenty receipts of a roll at twice the pixel density.
        constexpr qsizetype budget = 64 * 1024 * 1024;
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->w == w && it->h == h && it->scale == scale) {
                cache.splice(cache.begin(), cache, it);
                return cache.front().image;
            }
        }
        QImage image(qCeil(w * scale), qCeil(h * scale), QImage::Format_RGB32);
        if (image.isNull())
            return {};
        TextureBuffer buffer(image.width(), image.height(), scale);
        drawTextureShapes(buffer, w, h);
        buffer.writeTo(image);
        cache.push_front({ w, h, scale, image });
        qsizetype bytes = 0;
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            bytes += it->image.sizeInBytes();
            if (bytes > budget && it != cache.begin()) {
                cache.erase(it, cache.end());
                break;
            }
        }
        return image;
    }

} // namespace

QPainterPath paperOutline(QSizeF size, bool tornTop)
{
    const double w = size.width(), h = size.height();
    QPainterPath path(QPointF(0, tornTop ? 3 : 0));
    if (tornTop) {
        for (int i = 0; i <= 64; ++i)
            path.lineTo(i * w / 64, i % 2 == 0 ? 3 : 0);
    } else {
        path.lineTo(w, 0);
    }
    for (int i = 64; i >= 0; --i)
        path.lineTo(i * w / 64, i % 2 == 0 ? h - 3 : h);
    path.closeSubpath();
    return path;
}

void drawPaperTexture(QPainter& painter, QSizeF size)
{
    const QTransform t = painter.deviceTransform();
    double scale = std::hypot(t.m11(), t.m12());
    if (!(scale > 0))
        scale = 1;
    scale = std::round(scale * 100) / 100;
    const QImage texture = cachedTexture(size.width(), size.height(), scale);
    if (texture.isNull())
        return; // too large to allocate: plain paper
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), texture);
    painter.restore();
}

} // namespace ReceiptPainter
