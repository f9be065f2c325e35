#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class ReceiptView;

// "--verify-post": the way from a receipt on the roll to a share image. The
// receipt's own create-image picture is composed by the editor's renderer on
// the canvas of every ratio, with gradient and solid backgrounds, with and
// without shadow; each canvas, and each export, must have exactly its ratio's
// export size. Two previews and one report line are left; then the editor
// opens with the same picture.
namespace PostCheck {

inline const QString reportFile = QStringLiteral("slipdock-post-check.txt");
inline const QString rotatedPreviewFile = QStringLiteral("slipdock-rotated-preview.png");
inline const QString postPreviewFile = QStringLiteral("slipdock-post-preview.png");
inline const QString passLine = QStringLiteral("PASS: 16 post combinations render at exact export dimensions.");
inline const QString failLine = QStringLiteral("FAIL: post rendering");

// Removes an earlier run's report and previews (the check's start).
void clearOutputs();

// Renders the previews and the sixteen combinations of `picture`, writes the
// report and returns whether every size held.
bool verify(const QImage& picture);

// Makes `receipt` (the newest on the roll; none: FAIL) produce its picture,
// checks it, then hands it to the receipt's own create-image callback, which
// opens the editor.
void start(ReceiptView* receipt);

} // namespace PostCheck
