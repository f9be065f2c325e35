#pragma once

#include "editor/PostEditorState.h"
#include "ledger/SalesSummary.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;
class ReceiptView;

// The launch modes that leave pictures for a person to look at: the settings
// window with the login status, and the sale and summary previews. Each file is
// replaced when the mode runs; a file that cannot be made is skipped.
namespace PreviewModes {

inline const QString loginStatusFile = QStringLiteral("vantrel-login-status.txt");
inline const QString settingsImageFile = QStringLiteral("vantrel-settings.png");

// The login item's own message when it has one, else "Enabled" or "Disabled"
// after the stored preference.
QString loginStatus(const std::optional<QString>& message, bool launchAtLogin);

// Removes the snapshot's files of an earlier run.
void clearSettingsSnapshot();
// Writes the login status and a picture of `window` (none: no picture).
void settingsSnapshot(const QString& loginStatusText, QWidget* window);

inline const QString salePreviewFile = QStringLiteral("slipdock-sale-preview.png");
// "slipdock-summary-" + the period's raw value + ".png".
QString summaryPreviewFile(SummaryPeriod period);
inline constexpr QSize salePreviewSize { 900, 1400 };
inline constexpr QSize summaryPreviewSize { 900, 1600 };

// The share image's composition with colours of our own rather than a preset's:
// a 35° gradient from `first` to `second`, or `first` alone; upright, zoom 1.
PostEditorState canvasState(bool gradient, const QColor& first, const QColor& second, bool shadow);

// A receipt picture upright in the middle of a white canvas of `size` pixels,
// scaled and shadowed the way a share image places it.
QImage previewCanvas(const QImage& picture, QSize size);

// Removes the sale and summary previews of an earlier run.
void clearSummaryPreviews();
// Makes `receipt` produce its share picture and writes it on a preview canvas.
void writePreview(ReceiptView& receipt, const QString& file, QSize size);

} // namespace PreviewModes
