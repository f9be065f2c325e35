#pragma once

#include <QPainterPath>
#include <QSizeF>

class QPainter;

// The paper a receipt is printed on: its torn outline and the thermal texture.
namespace ReceiptPainter {

// The paper outline: 64 teeth of 3 points along the bottom, and along the top
// too when `tornTop` is set.
QPainterPath paperOutline(QSizeF size, bool tornTop);
// The thermal-paper texture on white paper (it covers the area it is drawn in);
// the same size always gives the same pattern.
void drawPaperTexture(QPainter& painter, QSizeF size);

} // namespace ReceiptPainter
