/*
 * Loads the application's bundled pictures from the Qt resource root and turns vector files into
 * images at a fixed pixel density. loadImage is the common path. It prefers an SVG, rasterised at
 * pixelRatio pixels per point, and otherwise uses a PNG whose device pixel ratio is set so it
 * spans pointSize. Failures give a null image. The milestone artwork, header logo and provider
 * icons are loaded into function-local statics on first use, while appIcon reloads on each call.
 * Small symbols keep one parsed SVG renderer per name for the whole process and are either drawn
 * as vectors or rasterised and tinted.
 */
#include "receipts/ReceiptAssets.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace ReceiptAssets {

namespace {

    const QString logosFolder = QStringLiteral("Logos");
    const QString iconsFolder = QStringLiteral("icons");

    // A slash is inserted only when root lacks one, so root ":/", folder "Logos" and file "x.svg"
    // give ":/Logos/x.svg".
    QString joined(const QString& root, const QString& folder, const QString& file)
    {
        QString path = root;
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        return path + folder + QLatin1Char('/') + file;
    }

    QImage rasterise(QSvgRenderer& renderer, QSizeF pointSize, qreal pixelRatio)
    {
        // Sizes are rounded up so fractional points are fully covered: 32 by 13.333 points at
        // ratio 4 gives 128 by 54 pixels.
        const QSize pixels(qCeil(pointSize.width() * pixelRatio), qCeil(pointSize.height() * pixelRatio));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // A null image, from a zero or unallocatable size, is passed on so callers treat it as
        // missing.
        if (image.isNull())
            return {};
        // QImage memory starts uninitialised, so it is cleared before the SVG is rendered over it.
        image.fill(Qt::transparent);
        {
            // The scope ends the painter before the image's ratio is changed and the image is
            // returned.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The SVG is scaled to fill the whole pixel rectangle.
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        }
        // The ratio makes the image report its size in points: 288 pixels at ratio 4 is 72 points,
        // so painters draw it at its point size.
        image.setDevicePixelRatio(pixelRatio);
        return image;
    }

    // Vector symbols are parsed once and kept for the process.
    QSvgRenderer* symbolRenderer(const QString& name)
    {
        // A missing or invalid file is stored as a null pointer too. Each name is therefore looked
        // up on disk only once, and later calls return null straight away.
        static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
        auto found = renderers.find(name);
        if (found == renderers.end()) {
            std::unique_ptr<QSvgRenderer> renderer;
            if (const auto path = resourcePath(name, QStringLiteral("svg"), iconsFolder)) {
                renderer = std::make_unique<QSvgRenderer>(*path);
                if (!renderer->isValid())
                    renderer.reset();
            }
            found = renderers.emplace(name, std::move(renderer)).first;
        }
        return found->second.get();
    }

} // namespace

QString resources()
{
    return QStringLiteral(":/");
}

std::optional<QString> resourcePath(const QString& name, const QString& type, const QString& folder)
{
    const QString path = joined(resources(), folder, name + QLatin1Char('.') + type);
    // Only regular files count; a directory with that name gives nothing.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QByteArray> resourceData(const QString& name, const QString& type, const QString& folder)
{
    const auto path = resourcePath(name, type, folder);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // An existing path that fails to open also gives nothing, not empty data.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QImage loadImage(const QString& root, const QString& folder, const QString& name, QSizeF pointSize, qreal pixelRatio)
{
    const QString svgPath = joined(root, folder, name + QStringLiteral(".svg"));
    // The SVG wins when both files exist. An SVG that fails to parse returns null without trying
    // the PNG.
    if (QFileInfo(svgPath).isFile()) {
        QSvgRenderer renderer(svgPath);
        if (!renderer.isValid())
            return {};
        return rasterise(renderer, pointSize, pixelRatio);
    }
    const QString pngPath = joined(root, folder, name + QStringLiteral(".png"));
    if (QFileInfo(pngPath).isFile()) {
        QImage image(pngPath);
        if (image.isNull())
            return {};
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Only the file's width sets the ratio: a 288-pixel PNG for 72 points gets ratio 4,
        // whatever pixelRatio asked for.
        image.setDevicePixelRatio(image.width() / pointSize.width());
        return image;
    }
    return {};
}

const QStringList& artworkIDs()
{
    static const QStringList ids {
        QStringLiteral("first-sale"),
        QStringLiteral("10-sales"),
        QStringLiteral("100-sales"),
        QStringLiteral("1k-earned"),
        QStringLiteral("first-international"),
        QStringLiteral("10-countries"),
        QStringLiteral("best-day"),
        QStringLiteral("best-week"),
    };
    return ids;
}

std::map<QString, QImage> loadMilestoneArtworks(const QString& root)
{
    std::map<QString, QImage> artworks;
    for (const QString& id : artworkIDs()) {
        // Files are named "milestone-" plus the id. Ids that fail to load are left out of the map,
        // so lookups must handle absence.
        QImage image = loadImage(root, logosFolder, QStringLiteral("milestone-") + id, QSizeF(72, 72));
        if (!image.isNull())
            artworks.emplace(id, std::move(image));
    }
    return artworks;
}

std::map<QString, QImage> loadProviderIcons(const QString& root)
{
    // Display names are paired with file names, and the map is keyed by display name.
    static const std::pair<const char*, const char*> pairs[] = {
        { "Stripe", "provider-stripe" },
        { "Dodo Payments", "provider-dodo" },
        { "Polar", "provider-polar" },
    };
    std::map<QString, QImage> icons;
    for (const auto& [provider, file] : pairs) {
        QImage image = loadImage(root, logosFolder, QString::fromLatin1(file), QSizeF(32, 32));
        if (!image.isNull())
            icons.emplace(QString::fromLatin1(provider), std::move(image));
    }
    return icons;
}

const std::map<QString, QImage>& milestoneArtworks()
{
    // Loaded once, on first call, and kept for the rest of the process.
    static const std::map<QString, QImage> artworks = loadMilestoneArtworks(resources());
    return artworks;
}

const QImage& stripeLogo()
{
    // 32 points wide and 32 / 2.4, about 13.33 points, tall.
    static const QImage logo = loadImage(resources(), logosFolder, QStringLiteral("stripe"), QSizeF(32, 32 / 2.4));
    return logo;
}

const std::map<QString, QImage>& providerIcons()
{
    static const std::map<QString, QImage> icons = loadProviderIcons(resources());
    return icons;
}

QImage appIcon()
{
    // A 24-pixel pixel-art drawing: at four pixels per point every source pixel
    // becomes a crisp 4 x 4 block.
    return loadImage(resources(), logosFolder, QStringLiteral("onboarding-welcome"), QSizeF(24, 24));
}

QIcon trayIcon()
{
    // Tray panels may be light or dark and Linux tray hosts do not recolour
    // icons, so the glyph is drawn light with a dark rim: readable on both.
    QIcon icon;
    // Sizes whose file is missing or invalid are skipped, so the icon may hold fewer pixmaps, or
    // none.
    for (const int size : { 16, 24 }) {
        const auto path = resourcePath(QStringLiteral("tillory-tray-%1").arg(size), QStringLiteral("svg"), logosFolder);
        if (!path)
            continue;
        QSvgRenderer renderer(*path);
        if (!renderer.isValid())
            continue;
        for (const int ratio : { 1, 2 }) {
            // Size 24 at ratio 2 gives a 48-pixel image with a 2-pixel rim, so the glyph is 44
            // pixels square and inset by the rim.
            const int pixels = size * ratio;
            const int rim = ratio;
            QImage glyph(pixels - 2 * rim, pixels - 2 * rim, QImage::Format_ARGB32_Premultiplied);
            glyph.fill(Qt::transparent);
            {
                QPainter painter(&glyph);
                renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
            }
            // Painting on the copy detaches it from glyph, leaving glyph untouched for the second
            // tint. SourceIn keeps each pixel's alpha and replaces its colour.
            auto tinted = [&](const QColor& colour) {
                QImage copy = glyph;
                QPainter painter(&copy);
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(copy.rect(), colour);
                return copy;
            };
            const QImage dark = tinted(QColor(20, 20, 20, 230));
            const QImage light = tinted(QColor(250, 250, 250));
            QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                // The dark silhouette is stamped at the eight rim offsets around the centre to
                // form the outline, and the light glyph is drawn on top at the centre.
                for (int dx = -rim; dx <= rim; dx += rim)
                    for (int dy = -rim; dy <= rim; dy += rim)
                        if (dx != 0 || dy != 0)
                            painter.drawImage(QPoint(rim + dx, rim + dy), dark);
                painter.drawImage(QPoint(rim, rim), light);
            }
            // Ratio 2 images report the same logical size as ratio 1, so the icon picks them on
            // dense screens.
            image.setDevicePixelRatio(ratio);
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

bool drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    QSvgRenderer* renderer = symbolRenderer(name);
    if (!renderer)
        return false;
    // Black is drawn straight from the SVG with its own colours and stays vector-sharp; any other
    // colour goes through a tinted raster.
    if (colour == QColor(Qt::black)) {
        renderer->render(&painter, box);
        return true;
    }
    // Tinted: rasterise at the device's resolution and colour the shape.
    const qreal scale = std::max<qreal>(1.0, painter.deviceTransform().m11());
    // The square uses the box's larger side, and drawImage then stretches it into box.
    const QImage image = symbolImage(name, qCeil(std::max(box.width(), box.height()) * scale), colour);
    painter.drawImage(box, image);
    return true;
}

QImage symbolImage(const QString& name, int pixels, const QColor& colour)
{
    QSvgRenderer* renderer = symbolRenderer(name);
    // A zero or negative size gives null rather than an empty image.
    if (!renderer || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(0, 0, pixels, pixels));
    // The rendered shape's alpha is kept and every covered pixel takes the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // The painter ends before the image is returned, so the caller gets the finished drawing.
    painter.end();
    return image;
}

} // namespace ReceiptAssets
