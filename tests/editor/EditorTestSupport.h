#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

namespace editor_test {

// A stand-in for a receipt's post picture: `width` x `height` points at four
// pixels per point, white paper with a black bar of "ink", and a transparent
// margin of 4 points all round (as the torn edges leave).
inline QImage picture(int width = 270, int height = 430)
{
    QImage image(width * 4, height * 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(16, 16, image.width() - 32, image.height() - 32), Qt::white);
    painter.fillRect(QRect(80, 200, image.width() - 160, 80), Qt::black);
    painter.end();
    image.setDevicePixelRatio(4);
    return image;
}

// The smallest rectangle holding every pixel that differs from `background` by
// more than `tolerance` in any channel.
inline QRect differingArea(const QImage& image, const QColor& background, int tolerance = 8)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = row[x];
            if (std::abs(qRed(p) - background.red()) > tolerance || std::abs(qGreen(p) - background.green()) > tolerance
                || std::abs(qBlue(p) - background.blue()) > tolerance || qAlpha(p) != 255)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace editor_test
