/*
 * Writes the files of the preview launch modes: the login status text and a grab of the settings
 * window, and sale and summary previews made by having a receipt produce its share picture and
 * placing it on a white canvas. The clear functions remove an earlier run's files first, and the
 * writers skip any picture that comes out null.
 */
#include "PreviewModes.h"

#include "checks/CheckReports.h"
#include "editor/PostRenderer.h"
#include "receipts/ReceiptView.h"

#include <QPixmap>
#include <QWidget>

namespace PreviewModes {

QString loginStatus(const std::optional<QString>& message, bool launchAtLogin)
{
    // A message that is present wins over the stored preference, even an empty one.
    if (message)
        return *message;
    return launchAtLogin ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

void clearSettingsSnapshot()
{
    CheckReports::removeTemp(loginStatusFile);
    CheckReports::removeTemp(settingsImageFile);
}

void settingsSnapshot(const QString& loginStatusText, QWidget* window)
{
    // The status is written before the window check, so a null window still leaves the text file.
    CheckReports::writeTemp(loginStatusFile, loginStatusText.toUtf8());
    if (!window)
        return;
    // The window's content as it shows on screen, at the screen's pixel density.
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return;
    CheckReports::writeTemp(settingsImageFile, CheckReports::png(picture.toImage()));
}

QString summaryPreviewFile(SummaryPeriod period)
{
    return QStringLiteral("slipdock-summary-") + SummaryPeriods::rawValue(period) + QStringLiteral(".png");
}

PostEditorState canvasState(bool gradient, const QColor& first, const QColor& second, bool shadow)
{
    PostEditorState state;
    state.gradient = gradient;
    // No preset: a mesh preset would paint its own corners.
    state.gradientPreset.reset();
    // The solid preset is cleared too, so `first` alone fills a solid background.
    state.solidPreset.reset();
    state.first = first;
    state.second = second;
    state.shadow = shadow;
    state.rotation = 0;
    state.zoom = 1;
    return state;
}

QImage previewCanvas(const QImage& picture, QSize size)
{
    // A solid white background: gradient off, with both colours white and the shadow on.
    return PostRenderer::renderBitmap(canvasState(false, Qt::white, Qt::white, true), picture, QSizeF(size));
}

void clearSummaryPreviews()
{
    CheckReports::removeTemp(salePreviewFile);
    for (SummaryPeriod period : SummaryPeriods::all)
        CheckReports::removeTemp(summaryPreviewFile(period));
}

void writePreview(ReceiptView& receipt, const QString& file, QSize size)
{
    // This callback replaces the receipt's own, so createPost() writes the preview instead of
    // opening the editor.
    receipt.onCreatePost = [file, size](const QImage& picture) {
        const QImage canvas = previewCanvas(picture, size);
        if (!canvas.isNull())
            CheckReports::writeTemp(file, CheckReports::png(canvas));
    };
    receipt.createPost();
}

} // namespace PreviewModes
