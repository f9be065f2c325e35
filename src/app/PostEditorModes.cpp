#include "PostEditorModes.h"

#include "AppDelegate.h"
#include "checks/CheckReports.h"
#include "CommandLine.h"

#include "editor/PostEditorView.h"

#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace PostEditorModes {

void openForNewestReceipt(AppDelegate& delegate)
{
    if (delegate.roll().receipts().empty())
        delegate.showLatestReceipt(std::nullopt);
    QPointer<AppDelegate> weak(&delegate);
    QTimer::singleShot(CommandLine::postEditorDelayMs, &delegate, [weak] {
        if (!weak || weak->roll().receipts().empty())
            return;
        // The last one on the roll is the newest.
        weak->roll().receipts().back()->createPost();
    });
}

QImage renderControls(const QImage& receipt)
{
    PostEditorView editor(receipt);
    QWidget* controls = editor.controlsContent();
    controls->setParent(nullptr); // laid out on its own, at the column's width
    controls->setAutoFillBackground(true);
    QPalette palette = controls->palette();
    palette.setColor(QPalette::Window, Qt::white);
    controls->setPalette(palette);
    controls->ensurePolished();
    if (QLayout* layout = controls->layout())
        layout->activate();
    const int width = PostEditorView::controlsWidth;
    const int height = controls->heightForWidth(width) > 0 ? controls->heightForWidth(width) : controls->sizeHint().height();
    controls->resize(width, height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    controls->render(&image);
    delete controls;
    return image;
}

QImage renderEditor(const QImage& receipt)
{
    PostEditorView editor(receipt);
    editor.ensurePolished();
    if (QLayout* layout = editor.layout())
        layout->activate();
    QImage image(editor.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    editor.render(&image);
    return image;
}

void writeEditorImages(const QImage& receipt)
{
    // The controls picture first.
    if (const QByteArray png = CheckReports::png(renderControls(receipt)); !png.isEmpty())
        CheckReports::writeTemp(controlsImage, png);
    if (const QByteArray png = CheckReports::png(renderEditor(receipt)); !png.isEmpty())
        CheckReports::writeTemp(previewImage, png);
}

} // namespace PostEditorModes
