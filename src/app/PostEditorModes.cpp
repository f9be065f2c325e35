#include "PostEditorModes.h"

#include "CommandLine.h"
#include "MenuActions.h"
#include "checks/CheckReports.h"

#include "editor/PostEditorView.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace PostEditorModes {

void openForNewestReceipt(ReceiptRoll& roll, MenuActions& actions)
{
    if (roll.receipts().empty())
        actions.showLatestReceipt(std::nullopt);
    // Nothing runs once the roll is gone.
    QTimer::singleShot(CommandLine::postEditorDelayMs, &roll, [&roll] {
        if (roll.receipts().empty())
            return;
        // The last one on the roll is the newest.
        roll.receipts().back()->createPost();
    });
}

namespace {

    // Lays the editor out for real without putting it on the screen.
    void layOutOffScreen(QWidget& widget)
    {
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    QImage renderOnWhite(QWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        image.fill(Qt::white);
        widget.render(&image, QPoint(), QRegion(widget.rect()), QWidget::DrawChildren);
        return image;
    }

} // namespace

QImage renderControls(const QImage& receipt)
{
    PostEditorView editor(receipt);
    layOutOffScreen(editor);
    // The controls as the column lays them out, whole even where the column scrolls.
    QWidget* controls = editor.controlsContent();
    controls->resize(PostEditorView::controlsWidth, std::max(controls->height(), controls->sizeHint().height()));
    QImage image = renderOnWhite(*controls);
    editor.hide();
    return image;
}

QImage renderEditor(const QImage& receipt)
{
    PostEditorView editor(receipt);
    layOutOffScreen(editor);
    QImage image = renderOnWhite(editor);
    editor.hide();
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
