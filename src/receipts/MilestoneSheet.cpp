/*
 * Lays out the milestone receipt from top to bottom at fixed vertical offsets: header, optional
 * artwork, title, detail and sales count, then revenue and date when the options allow.
 * milestoneTitle swaps one specific revenue title for a neutral one when amounts are hidden or
 * privacy is on. milestoneTitleSize chooses a starting size from the grapheme count, then shrinks
 * it until the title fits on one line.
 */
#include "receipts/MilestoneSheet.h"

#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptSheet.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

namespace ReceiptPainter {

void Sheet::milestone(const MilestoneReceipt& m) const
{
    brandHeader();
    text(QStringLiteral("Milestone"), QRectF(0.57 * w, 28, 0.43 * w - 18, 18), font(8.5), Qt::AlignRight);
    dashedRule(65);

    const auto& artworks = ReceiptAssets::milestoneArtworks();
    // An artwork id with no loaded image is skipped, and its space stays blank.
    if (const auto found = artworks.find(m.artworkID()); found != artworks.end()) {
        // save/restore keeps the smoothing hint from carrying over into the text drawn later.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(w / 2 - 36, 86, 72, 72), found->second);
        p.restore();
    }

    const QString title = milestoneTitle(m, options);
    const double size = milestoneTitleSize(title, options.style, w - 36, p.device());
    // The box is 2.7 times the point size tall, room for about two lines; at 22 points that is
    // 59.4 points.
    wrapped(title, QRectF(margin, 168, w - 36, 2.7 * size), font(size, Weight::Bold), Qt::AlignHCenter);
    wrapped(m.detail, QRectF(margin, 213, w - 36, 24.3), font(9), Qt::AlignHCenter);
    dashedRule(242);
    wrapped(QString::number(m.sales) + QStringLiteral(" sales"), QRectF(margin, 255, w - 36, 35.1),
            font(13, Weight::Bold), Qt::AlignHCenter);
    if (options.amount)
        wrapped(money(m.revenue, m.currency), QRectF(margin, 280, w - 36, 48.6), font(18, Weight::Bold),
                Qt::AlignHCenter);
    if (options.date)
        wrapped(inSystemZone(m.date).toString(timestampPattern), QRectF(margin, 312, w - 36, 21.6), font(8),
                Qt::AlignHCenter);
    dashedRule(334);
    footer(QStringLiteral("Small moments. Real progress."), 344);
}

QString milestoneTitle(const MilestoneReceipt& milestone, const ReceiptOptions& options)
{
    // That title states a revenue amount, so it is replaced whenever amounts are hidden or privacy
    // is on.
    if ((options.privacy || !options.amount) && milestone.title == QStringLiteral("\u20AC1K EARNED"))
        return QStringLiteral("REVENUE MILESTONE");
    return milestone.title;
}

double milestoneTitleSize(const QString& title, const QString& style, double width, const QPaintDevice* device)
{
    // Counted in user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int characters = 0;
    // Each boundary after position 0 ends one grapheme, so a letter followed by a combining accent
    // counts once; an empty title counts 0 and starts at 22.
    while (finder.toNextBoundary() != -1)
        ++characters;
    // An 18-grapheme title starts at 22, while a 19-grapheme one starts at 16, where the loop
    // below can shrink it no further.
    double size = characters >= 19 ? 16 : 22;
    // The two sizes suit a narrower face than the bundled ones: a title that
    // would wrap runs into the detail line below it, so it is set smaller until
    // it fits on one line.
    constexpr double smallest = 16;
    // The title is re-measured in the bundled face on the target device, one point smaller each
    // time. A title still too wide at 16 stays at 16 and wraps.
    while (size > smallest
           && QFontMetricsF(ReceiptFonts::receiptFont(style, size, ReceiptFonts::Weight::Bold, device), device)
                   .horizontalAdvance(title)
               > width)
        size -= 1;
    return size;
}

} // namespace ReceiptPainter
