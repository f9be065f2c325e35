#pragma once

#include "editor/PostEditorState.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// Composes a share image: the editor's background filling the canvas and the
// receipt picture centred on it, scaled to fit, rotated, optionally shadowed
// and on dark paper. The preview and the export are the same composition at
// different pixel sizes, so they look alike. Main thread only.
namespace PostRenderer {

// What an export that cannot be rendered or encoded reports.
inline const QString imageCreationFailed = QStringLiteral("The image could not be created.");

// The picture's size in points: its pixels over its device pixel ratio.
QSizeF pictureSize(const QImage& picture);

// The receipt's scale on a canvas of `canvas` pixels: its rotated bounding box
// keeps a 3 % margin on every side, and at zoom 1 fills 62 % of the width or
// 78 % of the height, whichever is smaller.
double receiptScale(QSizeF picture, QSizeF canvas, double rotationDegrees, double zoom);

// The composition for `state` (background, rotation, zoom, shadow, dark paper;
// the ratio only through `size`) at the whole parts of `size` in pixels,
// premultiplied ARGB at device pixel ratio 1. A null image only when the bitmap
// cannot be made. A null picture leaves the background alone.
QImage renderBitmap(const PostEditorState& state, const QImage& picture, QSizeF size);

// The preview of the state's canvas at `scale` pixels per point (each side
// rounded half away from zero); its device pixel ratio is `scale`.
QImage previewImage(const PostEditorState& state, const QImage& picture, qreal scale);

// The image at the export size of the state's ratio, whatever the screen.
QImage exportImage(const PostEditorState& state, const QImage& picture);

// The export image as PNG; empty when it cannot be rendered or encoded.
QByteArray exportPNG(const PostEditorState& state, const QImage& picture);

// Writes `data` to `path` atomically. The failure's description, or nothing.
std::optional<QString> writeFile(const QByteArray& data, const QString& path);

// Every colour channel c becomes 1 - 0.9 c on straight (not premultiplied)
// colour, alpha kept: white paper turns dark grey, black ink white, and what
// was transparent stays transparent. Keeps the device pixel ratio.
QImage darkened(const QImage& picture);

// A linear gradient from `from` to `to` over `rect`, at `degrees` anticlockwise
// from the x axis as seen, stretched so that it spans the whole rectangle.
void fillAngledGradient(QPainter& painter, const QRectF& rect, const QColor& from, const QColor& to, double degrees);

} // namespace PostRenderer
