/*
 * Draws the daily website analytics receipt: header, domain and period, four metric rows each with
 * a change badge, the top pages and top channels lists, a data note, the fetch time, and a footer.
 * `analyticsChangeText` derives each badge from the current metric and the matching entry of
 * `report.previous`. A report for the day labelled "Today" adds " · so far" to the period, a
 * starred caption and a footnote, marking it as a partial day.
 */
#include "receipts/WebsiteSummarySheet.h"

#include "receipts/ReceiptSheet.h"

#include <QTimeZone>

#include <cmath>
#include <cstdio>

namespace ReceiptPainter {

void Sheet::analytics(const AnalyticsDailyReport& report) const
{
    // Text boxes of this receipt are 1.7 times their font size.
    const auto box = [](double x, double y, double width, double size) { return QRectF(x, y, width, 1.7 * size); };
    // Only the exact label "Today" counts as a partial day.
    const bool today = report.day == QLatin1String("Today");

    brandHeader();
    text(QStringLiteral("Daily summary"), box(xr, 28, wr, 8.5), font(8.5), Qt::AlignRight);
    text(QStringLiteral("Google Analytics 4"), box(148, 48, 104, 7), font(7, Weight::Bold), Qt::AlignRight);
    rule(65, false);
    text(QStringLiteral("Website"), box(margin, 78, cw, 9), font(9));
    text(report.domain, box(margin, 98, xr - 26, 10), font(10, Weight::Bold));
    text(QStringLiteral("Period"), box(xr, 78, wr, 9), font(9), Qt::AlignRight);
    // Right-aligned like its label; the box reaches left to x = 148 (as the source
    // line above does) so a partial day's " · so far" is not cut in the
    // monospaced style. The text's position is unchanged.
    text(report.dateLabel() + (today ? QStringLiteral(" \u00B7 so far") : QString()), box(148, 98, w - 18 - 148, 9),
         font(9, Weight::Bold), Qt::AlignRight);
    rule(119, true);

    char rate[32];
    // The rate is a fraction printed as a percentage with one decimal: 0.534 prints "53.4%".
    std::snprintf(rate, sizeof rate, "%.1f%%", report.engagementRate * 100);
    const QString labels[] = { QStringLiteral("Visitors"), QStringLiteral("Sessions"), QStringLiteral("Page views"),
                               QStringLiteral("Engagement rate") };
    const QString values[] = { wholeNumber(report.users), wholeNumber(report.sessions), wholeNumber(report.pageViews),
                               QString::fromLatin1(rate) };
    const QString caption = today ? QStringLiteral("vs yesterday*") : QStringLiteral("vs prior day");
    for (int i = 0; i < 4; ++i) {
        // Rows sit 73 points apart from 132, as on the sales summary.
        const double y = 132 + 73 * i;
        text(labels[i], box(margin, y, cw, 10), font(10));
        text(values[i], box(margin, y + 23, cw - 100, 20), font(20, Weight::Bold));
        roundedBox(QRectF(w - 113, y + 2, 95, 43), 7, grey(0.2, 0.075));
        text(analyticsChangeText(report, i), box(w - 105, y + 9, 80, 11), font(11, Weight::Bold));
        text(caption, box(w - 106, y + 28, 82, 6.7), font(6.7));
        rule(y + 62, true);
    }

    // Each entry takes one line, 20 points below the previous one, with its value right-aligned to
    // end at x 252.
    const auto rows = [&](const std::vector<AnalyticsDailyReport::Entry>& entries, double top) {
        double y = top;
        for (const auto& entry : entries) {
            text(entry.name, box(margin, y, cw - 58, 8), font(8));
            text(wholeNumber(entry.value), box(196, y, 56, 8), font(8), Qt::AlignRight);
            y += 20;
        }
    };
    text(QStringLiteral("TOP PAGES \u00B7 VIEWS"), box(margin, 432, cw, 9), font(9, Weight::Bold));
    // Privacy mode hides page paths only; channel names still print.
    if (options.privacy)
        text(QStringLiteral("Page paths hidden \u00B7 Privacy mode"), box(margin, 455, cw, 8), font(8));
    else if (report.pages.empty())
        text(QStringLiteral("No page views for this domain"), box(margin, 455, cw, 8), font(8));
    else
        rows(report.pages, 455);
    rule(519, true);

    text(QStringLiteral("TOP CHANNELS \u00B7 SESSIONS"), box(margin, 533, cw, 9), font(9, Weight::Bold));
    if (report.channels.empty())
        text(QStringLiteral("No sessions for this domain"), box(margin, 556, cw, 8), font(8));
    else
        rows(report.channels, 556);
    rule(619, true);

    // The report's own quality note replaces the default settling note.
    text(report.qualityNote.value_or(QStringLiteral("GA4 data can take 24\u201348h to settle")),
         box(margin, 632, cw, 6), font(6));
    // An unknown zone ID falls back to the system zone for the timestamp, but the label still
    // prints the report's ID.
    QTimeZone zone(report.timeZone.toUtf8());
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    text(report.timeZone + QStringLiteral(" \u00B7 fetched ")
             + report.fetchedAt.toTimeZone(zone).toString(timestampPattern),
         box(margin, 647, cw, 7), font(7));
    if (today)
        text(QStringLiteral("* Partial today vs full yesterday"), box(margin, 662, cw, 7), font(7));

    footer(QStringLiteral("Your website. A little progress."), h - 73);
}

QString analyticsChangeText(const AnalyticsDailyReport& report, int index)
{
    // The order matches the row labels and the indices of `report.previous`.
    const double current[] = { double(report.users), double(report.sessions), double(report.pageViews),
                               report.engagementRate };
    const double c = current[index];
    // A missing previous value counts as 0, and the change is then the current value itself.
    const bool hasPrevious = std::size_t(index) < report.previous.size();
    const double previous = hasPrevious ? report.previous[std::size_t(index)] : 0;
    const double d = hasPrevious ? c - previous : c;
    // Engagement rate changes in percentage points: going from 0.50 to 0.53 prints up arrow "3.0
    // pp".
    if (index == 3)
        return (d * 100 < 0 ? downArrow : upArrow) + QLatin1Char(' ') + printf0("%.1f", std::abs(d * 100))
            + QStringLiteral(" pp");
    // Counts change in percent of the previous day: 200 to 150 gives q = -25 and prints down arrow
    // "25%".
    if (hasPrevious && previous > 0) {
        const double q = d / previous * 100;
        return (q < 0 ? downArrow : upArrow) + QLatin1Char(' ') + printf0("%.0f", std::abs(q)) + QLatin1Char('%');
    }
    // With no previous day to compare to, or a previous value of 0, a positive value reads "New"
    // and zero reads an em dash.
    return c > 0 ? QStringLiteral("New") : QStringLiteral("\u2014");
}

} // namespace ReceiptPainter
