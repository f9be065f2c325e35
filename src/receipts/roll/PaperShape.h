#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QSizeF>

// The shape a window takes where the desktop does not composite: there every
// pixel inside the window's shape shows its colour as it is, a transparent one
// as black. Only the pixels paper covers whole belong in it, so no edge pixel
// blended with the clear margin shows darker than the paper.
namespace PaperShape {

enum class Edge {
    Kept,
    // One pixel less all round: for a picture resampled as it is drawn, whose
    // outermost pixels blend with the clear ones beside them.
    Dropped,
};

// The pixels of `bounds` that `path` covers whole, in the path's coordinates.
QRegion covered(const QPainterPath& path, const QRect& bounds, Edge edge = Edge::Kept);

// A receipt's paper (see ReceiptPainter::paperOutline), with its top-left
// corner at the origin. Kept for the sizes in use.
QRegion receipt(QSizeF size, bool tornTop);

} // namespace PaperShape
