#include "PostCheck.h"

#include "checks/CheckReports.h"
#include "checks/PreviewModes.h"
#include "editor/PostEditorState.h"
#include "editor/PostRatio.h"
#include "editor/PostRenderer.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace PostCheck {

namespace {

    // The desktop has no named pink and purple: these are the ones the check paints with.
    const QColor pink = QColor(255, 45, 85);
    const QColor purple = QColor(175, 82, 222);

    // The pixel sizes a share image is promised at, in the order the check
    // renders them. Written out here, not read from the editor: they are what
    // the editor is held to.
    const std::array<std::pair<PostRatio, QSize>, 4> promisedSizes { {
        { PostRatio::square, QSize(1080, 1080) },
        { PostRatio::portrait, QSize(1080, 1350) },
        { PostRatio::landscape, QSize(1920, 1080) },
        { PostRatio::story, QSize(1080, 1920) },
    } };

} // namespace

Editor editor()
{
    return { PostRatios::exportSize, PostRenderer::exportImage };
}

void clearOutputs()
{
    for (const QString& file :
         { reportFile, rotatedPreviewFile, postPreviewFile, editorPreviewFile, editorControlsFile })
        CheckReports::removeTemp(file);
}

bool verify(const QImage& picture, const Editor& editor)
{
    PostEditorState rotated = PreviewModes::canvasState(true, QColor::fromRgbF(0.96f, 0.71f, 0.80f),
                                                        QColor::fromRgbF(0.67f, 0.67f, 0.96f), true);
    // A quarter-hour anticlockwise as seen (the editor counts clockwise).
    rotated.rotation = -15;
    const QImage rotatedCanvas = PostRenderer::renderBitmap(rotated, picture, QSizeF(1080, 1080));
    if (!rotatedCanvas.isNull())
        CheckReports::writeTemp(rotatedPreviewFile, CheckReports::png(rotatedCanvas));

    bool result = true;
    bool first = true;
    for (const auto& [ratio, promised] : promisedSizes) {
        for (bool gradient : { true, false }) {
            for (bool shadow : { true, false }) {
                PostEditorState state = PreviewModes::canvasState(gradient, pink, purple, shadow);
                state.ratio = ratio;
                // The canvas of the ratio's export size, and the editor's own export of it.
                const QImage canvas = PostRenderer::renderBitmap(state, picture, QSizeF(editor.exportSize(ratio)));
                const QImage exported = editor.exportImage(state, picture);
                result = result && !canvas.isNull() && canvas.size() == promised && exported.size() == promised;
                if (first && !canvas.isNull())
                    CheckReports::writeTemp(postPreviewFile, CheckReports::png(canvas));
                first = false;
            }
        }
    }
    CheckReports::writeTemp(reportFile, (result ? passLine : failLine).toUtf8());
    return result;
}

void start(ReceiptView* receipt)
{
    if (!receipt) {
        CheckReports::writeTemp(reportFile, failLine.toUtf8());
        return;
    }
    // The roll's own callback, which opens the editor: the check runs before it
    // and gives it back, so the receipt's button opens the editor again afterwards.
    const std::function<void(const QImage&)> openEditor = receipt->onCreatePost;
    bool reached = false;
    receipt->onCreatePost = [&reached, openEditor](const QImage& picture) {
        reached = true;
        verify(picture);
        if (openEditor)
            openEditor(picture);
    };
    receipt->createPost();
    receipt->onCreatePost = openEditor;
    // A receipt that would not render (being torn off, say) leaves a verdict all the same.
    if (!reached)
        CheckReports::writeTemp(reportFile, failLine.toUtf8());
}

void startAfter(ReceiptRoll& roll, int delayMs)
{
    // The start never runs once the roll is gone (the application ends): the
    // run ends there, failed.
    const auto owed = std::make_shared<bool>(true);
    QObject::connect(&roll, &QObject::destroyed, [owed] {
        if (*owed)
            CheckReports::writeTemp(reportFile, failLine.toUtf8());
        *owed = false;
    });
    QTimer::singleShot(delayMs, &roll, [&roll, owed] {
        *owed = false;
        const std::vector<ReceiptHandle>& receipts = roll.receipts();
        start(receipts.empty() ? nullptr : receipts.back().get());
    });
}

} // namespace PostCheck
