#pragma once

#include "editor/PostEditorState.h"
#include "editor/PostRatio.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class ReceiptRoll;
class ReceiptView;

// "--verify-post": the way from a receipt on the roll to a share image. The
// receipt's own create-image picture is composed by the editor's renderer on
// the canvas of every ratio, with gradient and solid backgrounds, with and
// without shadow; each canvas, and each export, must have exactly its ratio's
// export size. Two previews and one report line are left; then the editor
// opens with the same picture, which under this option leaves two pictures of
// the editor.
namespace PostCheck {

inline const QString reportFile = QStringLiteral("slipdock-post-check.txt");
inline const QString rotatedPreviewFile = QStringLiteral("slipdock-rotated-preview.png");
inline const QString postPreviewFile = QStringLiteral("slipdock-post-preview.png");
inline const QString editorPreviewFile = QStringLiteral("slipdock-editor-preview.png");
inline const QString editorControlsFile = QStringLiteral("slipdock-editor-controls.png");
inline const QString passLine = QStringLiteral("PASS: 16 post combinations render at exact export dimensions.");
inline const QString failLine = QStringLiteral("FAIL: post rendering");

// What the check renders with: the editor's own export sizes and export. Only
// a test hands in another, to see the check fail on it.
struct Editor {
    std::function<QSize(PostRatio)> exportSize;
    std::function<QImage(const PostEditorState&, const QImage&)> exportImage;
};
// The editor's renderer.
Editor editor();

// Removes every file of an earlier run: the report, the two previews and the
// two editor pictures (the check's start).
void clearOutputs();

// Renders the previews and the sixteen combinations of `picture`, writes the
// report and returns whether every size held.
bool verify(const QImage& picture, const Editor& editor = PostCheck::editor());

// Makes `receipt` (the newest on the roll; none: FAIL) produce its picture,
// checks it, then hands it to the receipt's own create-image callback, which
// opens the editor.
void start(ReceiptView* receipt);
// The same for the newest receipt of `roll` after `delayMs`. When the roll goes
// away first (the application ends), the run reports FAIL then.
void startAfter(ReceiptRoll& roll, int delayMs);

} // namespace PostCheck
