#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QPainter;

// The pictures and sounds that come with the application, loaded from the Qt
// resources (":/Logos", ":/icons", ":/Sounds"). Artwork is drawn by us as SVG
// and rasterised at four times its size on the receipt, so it stays sharp in
// the four-times post image. Missing or unreadable files never fail: they give
// an absent entry or a null image. Main thread only.
namespace ReceiptAssets {

// The resource root every file is looked up in: ":/".
QString resources();

// Path of a resource file "<folder>/<name>.<type>" when it exists, else nothing.
std::optional<QString> resourcePath(const QString& name, const QString& type, const QString& folder);
// The whole file, read into memory (sounds), or nothing when missing or unreadable.
std::optional<QByteArray> resourceData(const QString& name, const QString& type, const QString& folder);

// The artwork ids in the order the map is built.
const QStringList& artworkIDs();

// Artwork by milestone artwork id ("first-sale", ... "best-week"), 72 x 72
// points; built on first use and shared. Ids whose file is missing are absent.
const std::map<QString, QImage>& milestoneArtworks();
// The Stripe mark drawn on receipt headers, 32 x 13.333 points; null when missing.
const QImage& stripeLogo();
// Square icons by provider display name: "Stripe", "Dodo Payments", "Polar"
// (exact names), 32 x 32 points.
const std::map<QString, QImage>& providerIcons();
// The application picture (also the onboarding picture), 24 x 24 points,
// black shape on transparent ground, so whoever draws it may tint it. Loaded
// anew on each call; null when missing.
QImage appIcon();
// The tray icon in 16 and 24 pixels (and twice that for dense screens): a
// light glyph with a dark rim, since tray hosts here do not recolour icons.
QIcon trayIcon();

// Small symbols of resources/icons: "share", "checkmark-circle", "refund-circle".
// Drawn as vectors into `box`, in `colour`. Returns false when the symbol is missing.
bool drawSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour);
// The symbol rasterised at `pixels` square, in `colour`; null when missing.
QImage symbolImage(const QString& name, int pixels, const QColor& colour);

// Loaders behind the shared maps, with the resource root given (tests point
// them at a folder of their own).
std::map<QString, QImage> loadMilestoneArtworks(const QString& root);
std::map<QString, QImage> loadProviderIcons(const QString& root);
// One image "<root>/<folder>/<name>.svg" (or ".png") at `pointSize`, rasterised
// at `pixelRatio` pixels per point; null when missing or unreadable.
QImage loadImage(const QString& root, const QString& folder, const QString& name, QSizeF pointSize,
                 qreal pixelRatio = 4.0);

} // namespace ReceiptAssets
