/*
 * Composes the share image by painting the background, then optionally a blurred shadow, then the
 * receipt, placed by one transform that is centred on the canvas and rotated by the state's angle.
 * Preview and export both go through renderBitmap and differ only in pixel size. exportPNG encodes
 * the export, and writeFile stores the bytes. The shadow is painted on a reduced layer whose alpha
 * gets three box passes per axis. darkened keeps its last result in static storage, keyed by the
 * picture's cache key.
 */
#include "editor/PostRenderer.h"

#include "editor/MeshBackground.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QSaveFile>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PostRenderer {

namespace {

    constexpr double pi = 3.141592653589793;
    constexpr double frameFill = 0.94;
    // Zoom-1 budgets for width and height; receiptScale takes the smaller of the two fits, then
    // caps the result by frameFill.
    constexpr double widthBudget = 0.62;
    constexpr double heightBudget = 0.78;
    constexpr double gradientAngle = 35;
    constexpr double shadowAlpha = 0.14;
    constexpr double shadowBlur = 18;
    constexpr double shadowOffset = 5;

    void drawBackground(QPainter& painter, const QRectF& rect, const PostEditorState& state)
    {
        // A solid background uses only the first colour; the second colour and the preset are
        // ignored.
        if (!state.gradient) {
            painter.fillRect(rect, state.first);
            return;
        }
        // A gradient first tries the preset's mesh image. With no preset, no corners or a null
        // mesh, it falls back to a two-colour gradient at 35 degrees.
        if (const std::optional<BackgroundPreset> preset = BackgroundPreset::find(state.gradientPreset, true);
            preset && preset->corners) {
            const QImage mesh = MeshBackground::image(*preset->corners);
            if (!mesh.isNull()) {
                painter.drawImage(rect, mesh);
                return;
            }
        }
        fillAngledGradient(painter, rect, state.first, state.second, gradientAngle);
    }

    // One pass of a running-average box of half-width `radius` along rows
    // (`step` 1) or columns (`step` = the row length) of the alpha bytes.
    void boxPass(std::vector<std::uint8_t>& plane, int lines, int length, std::ptrdiff_t lineStride,
                 std::ptrdiff_t step, int radius)
    {
        // Each line is copied first, so the running sum reads the original values while the line
        // is overwritten in place.
        std::vector<std::uint8_t> line(std::size_t(length), 0);
        const int window = 2 * radius + 1;
        for (int l = 0; l < lines; ++l) {
            std::uint8_t* first = plane.data() + l * lineStride;
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = first[i * step];
            int sum = 0;
            // Samples outside the line count as zero, so edges fade out rather than clamp.
            // Example: radius 2 gives window 5, and the first output is (l0 + l1 + l2 + 2) / 5.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[std::size_t(i)] : 0;
            for (int i = 0; i < length; ++i) {
                first[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
                // Slides the window by one: the sample leaving on the left is dropped and the one
                // entering on the right is added.
                const int out = i - radius;
                const int in = i + radius + 1;
                if (out >= 0)
                    sum -= line[std::size_t(out)];
                if (in < length)
                    sum += line[std::size_t(in)];
            }
        }
    }

    // A Gaussian blur of deviation `sigma` pixels on the alpha of a black layer,
    // approximated by three box blurs.
    void blurAlpha(QImage& layer, double sigma)
    {
        // Example: sigma 3 gives (√37 − 1) / 2 ≈ 2.54, so radius 3. Below about 0.87 the radius
        // rounds to 0, and the layer is left unblurred.
        const int radius = int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
        if (radius < 1)
            return;
        const int width = layer.width();
        const int height = layer.height();
        // Only alpha is blurred. The pixels are rebuilt as black, which stays valid premultiplied
        // colour at any alpha.
        std::vector<std::uint8_t> plane(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            for (int x = 0; x < width; ++x)
                plane[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(qAlpha(row[x]));
        }
        // Each pass runs along rows, then along columns; the column pass walks by stepping a whole
        // row length.
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(plane, height, width, width, 1, radius);
            boxPass(plane, width, height, 1, width, radius);
        }
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = qRgba(0, 0, 0, plane[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
        }
    }

    // The soft shadow of the drawn picture: black at 14 %, blurred by 18 and moved
    // down by 5 (both times the receipt's scale, so every size looks alike). The
    // blur is computed on a smaller layer and stretched back, which a blur this
    // soft does not show.
    void drawShadow(QPainter& painter, const QImage& drawn, const QTransform& placement, const QRectF& target,
                    double scale, QSize canvas)
    {
        // Example: scale 2 gives sigma 18 and reduction 6, so a 1080-pixel canvas gets a 180-pixel
        // layer blurred with sigma 3. Because reduction is never below 1, the layer is never
        // enlarged.
        const double sigma = shadowBlur * scale / 2;
        const double reduction = std::max(1.0, sigma / 3);
        QImage layer(int(std::ceil(canvas.width() / reduction)), int(std::ceil(canvas.height() / reduction)),
                     QImage::Format_ARGB32_Premultiplied);
        // A layer that cannot be allocated drops only the shadow.
        if (layer.isNull())
            return;
        layer.fill(Qt::transparent);
        {
            QPainter shadow(&layer);
            shadow.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            QTransform transform = placement;
            // The offset is applied after placement, in canvas pixels, so the shadow always falls
            // straight down whatever the rotation. The result is then scaled down to the layer.
            transform *= QTransform::fromTranslate(0, shadowOffset * scale);
            transform *= QTransform::fromScale(1 / reduction, 1 / reduction);
            shadow.setTransform(transform);
            shadow.drawImage(target, drawn);
            shadow.resetTransform();
            // SourceIn keeps the drawn picture's coverage and replaces its colour with 14 % black,
            // so the shadow follows the paper's outline and not its transparent surroundings.
            shadow.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shadow.fillRect(layer.rect(), QColor::fromRgbF(0, 0, 0, float(shadowAlpha)));
        }
        blurAlpha(layer, sigma / reduction);
        painter.save();
        painter.resetTransform();
        // The stretch can overshoot the canvas by less than one reduction step, because the layer
        // size was rounded up.
        painter.drawImage(QRectF(0, 0, layer.width() * reduction, layer.height() * reduction), layer);
        painter.restore();
    }

    // The picture reduced to the pixels it will cover, with area averaging: a
    // straight bilinear draw of a four-times picture at a quarter would alias the
    // paper's fine texture.
    QImage reducedTo(const QImage& picture, QSizeF pixels)
    {
        // Targets are rounded and at least one pixel. Only shrinking is done: if either side would
        // stay the same or grow, the picture is returned as is and the painter scales it.
        const QSize size(std::max(1, int(std::lround(pixels.width()))), std::max(1, int(std::lround(pixels.height()))));
        if (size.width() >= picture.width() || size.height() >= picture.height())
            return picture;
        QImage reduced = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return reduced.isNull() ? picture : reduced;
    }

} // namespace

QSizeF pictureSize(const QImage& picture)
{
    return picture.deviceIndependentSize();
}

double receiptScale(QSizeF picture, QSizeF canvas, double rotationDegrees, double zoom)
{
    const double theta = rotationDegrees * pi / 180;
    const double c = std::abs(std::cos(theta));
    const double s = std::abs(std::sin(theta));
    const double boxWidth = picture.width() * c + picture.height() * s;
    const double boxHeight = picture.width() * s + picture.height() * c;
    // Example: a 300 × 600 point picture, upright on 1080 × 1080, gives fit = min(3.384, 1.692) =
    // 1.692 and, at zoom 1, zoomFit = min(2.232, 1.404) = 1.404. So fit caps any zoom above about
    // 1.2.
    const double fit = std::min(frameFill * canvas.width() / boxWidth, frameFill * canvas.height() / boxHeight);
    const double zoomFit = zoom
        * std::min(widthBudget * canvas.width() / boxWidth, heightBudget * canvas.height() / boxHeight);
    return std::min(fit, zoomFit);
}

QImage renderBitmap(const PostEditorState& state, const QImage& picture, QSizeF size)
{
    // Sizes are truncated, not rounded: 401.625 becomes 401.
    const QSize pixels(int(size.width()), int(size.height()));
    if (pixels.isEmpty())
        return {};
    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    if (!painter.isActive())
        return {};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF canvas(QPointF(0, 0), size);
    drawBackground(painter, canvas, state);

    const QSizeF points = pictureSize(picture);
    if (picture.isNull() || points.isEmpty())
        return bitmap;
    const double scale = receiptScale(points, size, state.rotation, state.zoom);
    // A non-positive zoom or a non-finite rotation makes the scale unusable, and the background is
    // returned alone.
    if (!std::isfinite(scale) || scale <= 0)
        return bitmap;

    QImage drawn = picture;
    if (state.darkReceipt) {
        const QImage dark = darkened(picture);
        if (!dark.isNull())
            drawn = dark;
    }
    // Centred on the origin, so the placement's rotation turns the picture about its own centre.
    const QRectF target(-points.width() * scale / 2, -points.height() * scale / 2, points.width() * scale,
                        points.height() * scale);
    // Reduced after darkening, so the dark cache is keyed by the full picture, and the shadow and
    // the receipt use the same reduced pixels.
    drawn = reducedTo(drawn, target.size());
    // Rotating the y-down canvas by a positive angle turns the receipt clockwise as seen.
    QTransform placement = QTransform::fromTranslate(size.width() / 2, size.height() / 2);
    placement.rotate(state.rotation);
    // The shadow is painted before the main painter gets the placement, because drawShadow resets
    // the transform and draws in canvas pixels.
    if (state.shadow)
        drawShadow(painter, drawn, placement, target, scale, pixels);
    painter.setTransform(placement);
    painter.drawImage(target, drawn);
    return bitmap;
}

QImage previewImage(const PostEditorState& state, const QImage& picture, qreal scale)
{
    const QSizeF canvas = PostRatios::canvasSize(state.ratio);
    QImage image = renderBitmap(state, picture,
                                QSizeF(std::round(canvas.width() * scale), std::round(canvas.height() * scale)));
    if (!image.isNull())
        image.setDevicePixelRatio(scale);
    return image;
}

QImage exportImage(const PostEditorState& state, const QImage& picture)
{
    return renderBitmap(state, picture, PostRatios::exportSize(state.ratio));
}

QByteArray exportPNG(const PostEditorState& state, const QImage& picture)
{
    const QImage image = exportImage(state, picture);
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return data;
}

std::optional<QString> writeFile(const QByteArray& data, const QString& path)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so an existing file
    // survives any failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write counts as a failure. The error text is taken first, then the temporary file is
    // discarded.
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QImage darkened(const QImage& picture)
{
    // The preview is recomposed at every click of a control: keep the last one.
    static qint64 lastKey = 0;
    static QImage last;
    // Only one picture is cached, so alternating between two pictures recomputes every time; a
    // modified QImage gets a new cacheKey and misses.
    if (!last.isNull() && lastKey == picture.cacheKey())
        return last;
    // Converted to straight ARGB, so the mapping works on unpremultiplied colour.
    QImage dark = picture.convertToFormat(QImage::Format_ARGB32);
    if (dark.isNull())
        return {};
    // Example: white 255 becomes lround(25.5) = 26, and black 0 becomes 255.
    const auto map = [](int channel) { return int(std::lround(255.0 - 0.9 * channel)); };
    for (int y = 0; y < dark.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(dark.scanLine(y));
        for (int x = 0; x < dark.width(); ++x) {
            const QRgb pixel = row[x];
            row[x] = qRgba(map(qRed(pixel)), map(qGreen(pixel)), map(qBlue(pixel)), qAlpha(pixel));
        }
    }
    dark.setDevicePixelRatio(picture.devicePixelRatio());
    lastKey = picture.cacheKey();
    last = dark;
    return dark;
}

void fillAngledGradient(QPainter& painter, const QRectF& rect, const QColor& from, const QColor& to, double degrees)
{
    const double angle = degrees * pi / 180;
    // y grows downwards here: anticlockwise as seen is towards negative y.
    const QPointF direction(std::cos(angle), -std::sin(angle));
    // The half-length is the rectangle's half-extent projected on the direction, so the stops sit
    // at opposite corners. Example: 100 × 50 at 0 degrees gives 50, which runs from the left edge
    // to the right.
    const double half = rect.width() / 2 * std::abs(std::cos(angle)) + rect.height() / 2 * std::abs(std::sin(angle));
    QLinearGradient gradient(rect.center() - direction * half, rect.center() + direction * half);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(rect, gradient);
}

} // namespace PostRenderer
