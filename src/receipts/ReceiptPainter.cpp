#include "receipts/ReceiptPainter.h"

#include "receipts/ReceiptSheet.h"

#include <QPainter>

namespace ReceiptPainter {

void paint(QPainter& painter, const ReceiptContent& content, QSizeF size, bool tornTop, const ReceiptOptions& options)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QPainterPath outline = paperOutline(size, tornTop);
    painter.fillPath(outline, Qt::white);
    // Everything after the paper stays on it. Nothing is ever drawn in the
    // 3-point bands of the teeth, so the rectangle between them clips exactly
    // like the outline does, and far cheaper for the large texture image.
    const double top = tornTop ? 3 : 0;
    painter.setClipRect(QRectF(0, top, size.width(), size.height() - 3 - top), Qt::IntersectClip);
    if (options.style == QLatin1String("Thermal"))
        drawPaperTexture(painter, size);

    const Sheet sheet(painter, content, size, options);
    // Drawing runs from paint events and exports: amounts beyond what a decimal
    // holds (a damaged file) leave the paper with what was drawn up to them.
    try {
        switch (content.kind()) {
        case ReceiptContent::Kind::Onboarding:
            sheet.onboarding(*content.onboardingWelcome);
            break;
        case ReceiptContent::Kind::Summary:
        case ReceiptContent::Kind::WebsiteSummary:
            sheet.summary(*content.summary);
            break;
        case ReceiptContent::Kind::Milestone:
            sheet.milestone(*content.milestone);
            break;
        case ReceiptContent::Kind::Sale:
            sheet.sale();
            break;
        }
    } catch (const std::exception&) {
    }
    painter.restore();
}

} // namespace ReceiptPainter
