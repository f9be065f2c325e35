#pragma once

#include "checks/PostCheck.h"

#include <QImage>
#include <QString>

class MenuActions;
class ReceiptRoll;

// The launch options that reach the share-image editor.
namespace PostEditorModes {

// The post check's names: it removes them when it starts.
inline const QString& controlsImage = PostCheck::editorControlsFile;
inline const QString& previewImage = PostCheck::editorPreviewFile;

// "--post-editor": with an empty roll the newest sale is printed again first;
// one second later the newest receipt on the roll makes its share picture,
// which opens the editor. Nothing happens when the roll is empty by then.
void openForNewestReceipt(ReceiptRoll& roll, MenuActions& actions);

// Under "--verify-post", each opening of a hidden editor also leaves two
// pictures in the temp folder: a fresh editor's controls column (286 wide, on
// white) and the whole fresh editor, both at one pixel per point. A failure
// skips that picture.
void writeEditorImages(const QImage& receipt);

// The two pictures themselves.
QImage renderControls(const QImage& receipt);
QImage renderEditor(const QImage& receipt);

} // namespace PostEditorModes
