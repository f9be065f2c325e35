/*
 * Draws the period sales summary receipt. When the summary carries analytics, it draws the website
 * report in its place. The sheet runs header, merchant and period, then one row per figure with a
 * growth badge. After that comes either a single note (amounts off or privacy on) or the paid, tax
 * and refunds lines followed by a bar chart of `s.bars()`. `chartScale` rounds the bar range
 * outward, and both the bar geometry (`yOf`) and the five axis labels (`chartLabel`) read that one
 * scale. The footer always sits 73 points above the sheet's bottom.
 */
#include "receipts/SummarySheet.h"

#include "ledger/CurrencyAmount.h"
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptSheet.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ReceiptPainter {

void Sheet::summary(const SalesSummary& s) const
{
    // A summary that carries analytics is the whole sheet; nothing of the sales layout is drawn.
    if (s.analytics) {
        analytics(*s.analytics);
        return;
    }
    brandHeader();

    // A custom start overrides the period's own name.
    const QString title = s.customStart ? QStringLiteral("Custom summary")
                                        : SummaryPeriods::rawValue(s.period) + QStringLiteral(" summary");
    text(title, QRectF(xr, 28, wr, 13.6), font(8.5), Qt::AlignRight);
    if (options.provider) {
        const QImage& logo = ReceiptAssets::stripeLogo();
        // The logo stands in only for a provider list that is exactly the single entry "Stripe".
        // Otherwise the providers are joined with middle dots.
        if (s.providers == QStringList { QStringLiteral("Stripe") } && !logo.isNull()) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(w - 50, 44, 32, 13.333), logo);
            p.restore();
        } else {
            text(s.providers.join(middleDot), QRectF(xr, 44, wr, 12.8), font(8, Weight::Bold), Qt::AlignRight);
        }
    }
    rule(65, false);
    text(QStringLiteral("Merchant"), QRectF(margin, 78, cw, 14.4), font(9));
    text(s.service, QRectF(margin, 98, xr - 26, 16), font(10, Weight::Bold));
    if (options.date) {
        text(QStringLiteral("Period"), QRectF(xr, 78, wr, 14.4), font(9), Qt::AlignRight);
        text(s.dateLabel(), QRectF(xr, 98, wr, 16), font(10, Weight::Bold), Qt::AlignRight);
    }
    rule(118, true);

    // `index` is the figure's fixed identity (0 sales, 1 revenue, 2 average, 3 users) and picks
    // its growth entry. The row it lands on is its position in `figures`, so with amounts off the
    // users figure moves up to row 1.
    struct Figure {
        std::size_t index;
        QString label;
        QString value;
        double size;
    };
    std::vector<Figure> figures;
    figures.push_back({ 0, QStringLiteral("Sales count"), wholeNumber(s.sales), 20 });
    if (options.amount) {
        figures.push_back({ 1, s.taxUnknown ? QStringLiteral("Net receipts") : QStringLiteral("Revenue (excl. tax)"),
                            money(s.revenue, s.currency), 14 });
        // A period with no sales shows an average of 0 instead of dividing by zero.
        const Decimal average = s.sales > 0 ? s.revenue / Decimal(s.sales) : Decimal(0);
        figures.push_back({ 2, QStringLiteral("Average sale"), money(average, s.currency), 20 });
    }
    figures.push_back({ 3, QStringLiteral("New users"), wholeNumber(s.users), 20 });

    const QString caption = growthCaption(s);
    for (std::size_t position = 0; position < figures.size(); ++position) {
        const Figure& figure = figures[position];
        // Rows are 73 points apart from 132: positions 0 to 3 sit at 132, 205, 278 and 351.
        const double y = 132 + 73 * double(position);
        text(figure.label, QRectF(margin, y, cw, 16), font(10));
        text(figure.value, QRectF(margin, y + 23, cw - 100, 1.6 * figure.size), font(figure.size, Weight::Bold));
        const bool moneyFigure = figure.index == 1 || figure.index == 2;
        // Privacy mode hides the growth badge of the two money figures only; counts keep theirs.
        if (!(moneyFigure && options.privacy)) {
            roundedBox(QRectF(w - 113, y + 2, 95, 43), 7, grey(0.2, 0.075));
            text(growthBadgeText(s.growth, figure.index), QRectF(w - 105, y + 9, 80, 17.6), font(11, Weight::Bold));
            text(caption, QRectF(w - 106, y + 28, 82, 10.72), font(6.7));
        }
        // The users figure's rule takes `false` where every other figure's takes `true`.
        rule(y + 62, figure.index != 3);
    }

    // Without amounts, or in privacy mode, the breakdown and chart are left out. The note goes 24
    // points below the last row: two figures put it at 132 + 146 + 24 = 302.
    if (!options.amount || options.privacy) {
        const double y = 132 + 73 * double(figures.size()) + 24;
        text(options.privacy ? QStringLiteral("Amounts hidden \u00B7 Privacy mode")
                             : QStringLiteral("Sales and customers"),
             QRectF(margin, y, cw, 14.4), font(9));
        footer(std::nullopt, h - 73);
        return;
    }

    // The breakdown needs all three of paid, tax and refunds; missing any one prints "Demo
    // figures" instead.
    if (s.grossPaid && s.taxCollected && s.refunded) {
        const QString labels[] = { QStringLiteral("Paid"), QStringLiteral("Tax"), QStringLiteral("Refunds") };
        const QString values[] = {
            money(*s.grossPaid, s.currency),
            s.taxUnknown ? QStringLiteral("Not fully available") : money(*s.taxCollected, s.currency),
            money(*s.refunded, s.currency),
        };
        for (int i = 0; i < 3; ++i) {
            // The three lines sit at 429, 444 and 459.
            const double y = 429 + 15 * i;
            text(labels[i], QRectF(margin, y, cw, 12.8), font(8));
            text(values[i], QRectF(xr, y, wr, 12.8), font(8), Qt::AlignRight);
        }
        QString note;
        // Missing tax data outranks estimated tax when choosing the note.
        if (s.taxUnknown)
            note = QStringLiteral("Some tax data unavailable \u00B7 net receipts");
        else if (s.taxEstimated)
            note = QStringLiteral("Partial refund tax allocated proportionally");
        else
            note = QStringLiteral("Revenue excludes tax and refunds \u00B7 before fees");
        text(note, QRectF(margin, 482, cw, 11.2), font(7));
    } else {
        text(QStringLiteral("Demo figures"), QRectF(margin, 449, cw, 12.8), font(8));
    }

    // The chart.
    text(chartTitle(s), QRectF(margin, 513, cw - 25, 14.4), font(9));
    text(s.currency, QRectF(w - 49, 513, 31, 14.4), font(9), Qt::AlignRight);

    const std::vector<double> bars = s.bars();
    const ChartScale scale = chartScale(bars);
    const double plotTop = 544, plotBottom = 642, plotHeight = 98, left = 42;
    // Values map linearly onto the plot: scale.bottom lands at y 642 and bottom + range at 544.
    // With bottom 0 and range 100, a value of 50 lands at 642 - 49 = 593.
    const auto yOf = [&](double u) { return plotBottom - (u - scale.bottom) / scale.range * plotHeight; };
    // Five labels 24.5 apart cover the 98-point plot height in quarters.
    for (int j = 0; j <= 4; ++j)
        text(chartLabel(scale, j), QRectF(8, plotBottom - 24.5 * j - 5, 29, 11.2), font(7), Qt::AlignRight);

    // The horizontal axis is drawn at value 0. With negative bars it rises above the plot bottom.
    const double zero = yOf(0);
    QPainterPath axes;
    axes.moveTo(left, plotTop);
    axes.lineTo(left, plotBottom);
    axes.moveTo(left, zero);
    axes.lineTo(w - 22, zero);
    p.setPen(QPen(ink, 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(axes);

    const std::size_t n = bars.size();
    // Bars share the width between x 42 and w - 22 equally. With no bars the slot is 0 and the
    // loop draws nothing.
    const double slot = n > 0 ? (w - 64) / double(n) : 0;
    // Each bar leaves 2 points of gap on either side, but never gets narrower than 1 point.
    const double barWidth = std::max(slot - 4, 1.0);
    p.setPen(Qt::NoPen);
    for (std::size_t k = 0; k < n; ++k) {
        const double y = yOf(bars[k]);
        // The last bar is drawn darker than the rest.
        p.setBrush(grey(k + 1 == n ? 0.15 : 0.66));
        // Bars grow from the zero line, up for positive values and down for negative ones, so the
        // top edge is the smaller y.
        p.drawRect(QRectF(left + double(k) * slot + 2, std::min(y, zero), barWidth, std::abs(y - zero)));
    }

    std::vector<std::pair<std::size_t, QString>> labels;
    // Tick labels depend only on the period and name a bar index each.
    switch (s.period) {
    case SummaryPeriod::daily:
        labels = { { 0, QStringLiteral("00") },
                   { 6, QStringLiteral("06") },
                   { 12, QStringLiteral("12") },
                   { 18, QStringLiteral("18") } };
        break;
    case SummaryPeriod::weekly:
        labels = { { 0, QStringLiteral("Mon") }, { 1, QStringLiteral("Tue") }, { 2, QStringLiteral("Wed") },
                   { 3, QStringLiteral("Thu") }, { 4, QStringLiteral("Fri") }, { 5, QStringLiteral("Sat") },
                   { 6, QStringLiteral("Sun") } };
        break;
    case SummaryPeriod::monthly:
        labels = { { 0, QStringLiteral("1") },
                   { 7, QStringLiteral("8") },
                   { 14, QStringLiteral("15") },
                   { 21, QStringLiteral("22") },
                   { 28, QStringLiteral("29") } };
        break;
    case SummaryPeriod::yearly:
        labels = { { 0, QStringLiteral("Jan") },
                   { 3, QStringLiteral("Apr") },
                   { 6, QStringLiteral("Jul") },
                   { 9, QStringLiteral("Oct") } };
        break;
    }
    for (const auto& [index, label] : labels) {
        // A tick past the last bar is skipped. A monthly chart with 28 bars drops the "29" label.
        if (index >= n)
            continue;
        // The label is centred in a box at least 28 points wide that starts at its bar's slot.
        text(label, QRectF(left + double(index) * slot, 651, std::max(28.0, slot), 11.2), font(7), Qt::AlignHCenter);
    }

    footer(std::nullopt, h - 73);
}

QString growthBadgeText(const std::vector<std::int64_t>& growth, std::size_t index)
{
    const std::int64_t g = index < growth.size() ? growth[index] : 0;
    const QString digits = QString::number(g);
    // The arrow carries the sign, so a negative value drops its minus sign: -12 prints as down
    // arrow "12%". Zero counts as up.
    return (g < 0 ? downArrow : upArrow) + QLatin1Char(' ') + (g < 0 ? digits.mid(1) : digits) + QLatin1Char('%');
}

QString growthCaption(const SalesSummary& summary)
{
    if (summary.customStart)
        return QStringLiteral("vs. prior period");
    switch (summary.period) {
    case SummaryPeriod::daily:
        return QStringLiteral("vs. yesterday");
    case SummaryPeriod::weekly:
        return QStringLiteral("vs. previous week");
    case SummaryPeriod::monthly:
        return QStringLiteral("vs. previous month");
    case SummaryPeriod::yearly:
        return QStringLiteral("vs. previous year");
    }
    // Reached only for a period value outside the four named ones.
    return {};
}

QString chartTitle(const SalesSummary& summary)
{
    if (summary.customStart)
        return QStringLiteral("Sales by hour \u00B7 custom period");
    switch (summary.period) {
    case SummaryPeriod::daily:
        return QStringLiteral("Sales \u00B7 last 24 hours");
    case SummaryPeriod::weekly:
        return QStringLiteral("Daily sales \u00B7 this week");
    case SummaryPeriod::monthly:
        return QStringLiteral("Daily sales \u00B7 this month");
    case SummaryPeriod::yearly:
        return QStringLiteral("Monthly sales \u00B7 this year");
    }
    return {};
}

ChartScale chartScale(const std::vector<double>& values)
{
    // No values leave the default range of 0 to 1.
    double top = 1, bottom = 0;
    if (!values.empty()) {
        const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
        // The top gets 10% headroom and is at least 1; when every value is negative it stays at 1.
        top = *mx < 0 ? 1 : std::max(1.1 * *mx, 1.0);
        const double b = 1.1 * *mn;
        // The bottom drops below 0 only for a negative minimum, again with 10% margin.
        bottom = b < 0 ? b : 0;
    }
    const double m = std::max(top, std::abs(bottom));
    // `step` is the power of ten at or below the larger magnitude, and top and bottom round
    // outward to multiples of half a step. A maximum of 340 gives top 374, step 100 and scale.top
    // 400. A minimum of -30 gives -33 and scale.bottom -50.
    const double step = std::pow(10.0, std::floor(std::log10(m)));
    ChartScale scale;
    scale.top = step * std::ceil(2 * top / step) / 2;
    scale.bottom = step * std::floor(2 * bottom / step) / 2;
    // A range of at least 1 keeps `yOf` from dividing by zero.
    scale.range = std::max(scale.top - scale.bottom, 1.0);
    return scale;
}

QString chartLabel(const ChartScale& scale, int index)
{
    const double u = scale.bottom + scale.range * index / 4;
    // Values of 1000 and more print in thousands: a range of 4000 labels its ticks 0, 1K, 2K, 3K,
    // 4K. Negative values are never shortened.
    return u >= 1000 ? printf0("%.0fK", u / 1000) : printf0("%.0f", u);
}

} // namespace ReceiptPainter
