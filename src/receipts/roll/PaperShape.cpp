#include "PaperShape.h"

#include "receipts/PaperTexture.h"

#include <QImage>
#include <QList>
#include <QPainter>

#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace PaperShape {

QRegion covered(const QPainterPath& path, const QRect& bounds, Edge edge)
{
    if (bounds.isEmpty())
        return {};
    // The raster engine's own format: its antialiased fills are quickest there.
    QImage coverage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (coverage.isNull())
        return {};
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.topLeft());
        painter.fillPath(path, Qt::black);
    }
    const int width = coverage.width();
    const int height = coverage.height();

    // Whether each pixel of a row is covered whole; none outside the image.
    using Row = std::vector<char>;
    const auto wholeRow = [&](int y, Row& row) {
        row.assign(size_t(width), 0);
        if (y < 0 || y >= height)
            return;
        const auto* pixels = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = qAlpha(pixels[x]) == 255;
    };
    Row above, current, below;
    Row kept(static_cast<size_t>(width));
    wholeRow(-1, above);
    wholeRow(0, current);

    // One band of rectangles per run of rows with the same spans: the banded
    // order QRegion::setRects() takes as it is.
    using Spans = std::vector<std::pair<int, int>>;
    QList<QRect> rects;
    Spans band, spans;
    int bandTop = 0;
    const auto closeBand = [&](int bottom) {
        for (const auto& [left, right] : band)
            rects.append(QRect(QPoint(left, bandTop), QPoint(right, bottom - 1)).translated(bounds.topLeft()));
    };
    for (int y = 0; y < height; ++y) {
        wholeRow(y + 1, below);
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(x);
            kept[i] = current[i]
                && (edge == Edge::Kept
                    || (above[i] && below[i] && x > 0 && current[i - 1] && x + 1 < width && current[i + 1]));
        }
        spans.clear();
        for (int x = 0; x < width;) {
            if (!kept[size_t(x)]) {
                ++x;
                continue;
            }
            const int left = x;
            while (x < width && kept[size_t(x)])
                ++x;
            spans.emplace_back(left, x - 1);
        }
        if (spans != band) {
            closeBand(y);
            band.swap(spans);
            bandTop = y;
        }
        above.swap(current);
        current.swap(below);
    }
    closeBand(height);
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

QRegion receipt(QSizeF size, bool tornTop)
{
    // Keyed in hundredths of a point.
    using Key = std::tuple<qint64, qint64, bool>;
    static std::map<Key, QRegion> kept;
    const Key key { std::llround(size.width() * 100), std::llround(size.height() * 100), tornTop };
    if (const auto it = kept.find(key); it != kept.end())
        return it->second;
    // A handful of sizes at a time; a change of receipt options brings new ones.
    if (kept.size() >= 64)
        kept.clear();
    const QRect bounds(0, 0, int(std::ceil(size.width())), int(std::ceil(size.height())));
    return kept[key] = covered(ReceiptPainter::paperOutline(size, tornTop), bounds);
}

} // namespace PaperShape
