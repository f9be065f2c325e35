#include "receipts/ReceiptPainter.h"

#include "ledger/CurrencyAmount.h"
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptFonts.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QGlyphRun>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimeZone>
#include <QUrl>

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>

#ifndef TILLORY_WEB_HOST
#define TILLORY_WEB_HOST "https://tillory.app"
#endif

namespace ReceiptPainter {

namespace {

using Weight = ReceiptFonts::Weight;

constexpr double margin = 18;
const QString timestampPattern = QStringLiteral("dd.MM.yyyy HH:mm");
const QString middleDot = QStringLiteral(" \u00B7 ");
const QString upArrow = QStringLiteral("\u2191");
const QString downArrow = QStringLiteral("\u2193");

QColor grey(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

const QColor ink = grey(0.08);
const QColor dashedGrey = grey(0.65);
const QColor dottedGrey = grey(0.72);

QString printf0(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

QDateTime inSystemZone(const QDateTime& date)
{
    return date.toTimeZone(QTimeZone::systemTimeZone());
}

// One drawing pass: the painter, the options read for it and the paper size.
class Sheet {
public:
    Sheet(QPainter& painter, const ReceiptContent& content, QSizeF size, const ReceiptOptions& options)
        : p(painter)
        , content(content)
        , options(options)
        , w(size.width())
        , h(size.height())
        , cw(w - 2 * margin)
        , xr(margin + 0.57 * cw)
        , wr(0.43 * cw)
    {
    }

    QFont font(double size, Weight weight = Weight::Regular) const
    {
        return ReceiptFonts::receiptFont(options.style, size, weight, p.device());
    }

    QFontMetricsF metrics(const QFont& font) const { return QFontMetricsF(font, p.device()); }

    // Text into its box, each line truncated at the tail. Names from the
    // services may hold line breaks of any kind: lines beyond what the box's
    // height holds run on in its last line, so nothing spills below it.
    void text(const QString& string, const QRectF& box, const QFont& font, Qt::Alignment align = Qt::AlignLeft,
        const QColor& colour = ink) const
    {
        if (string.isEmpty())
            return;
        const QFontMetricsF fm = metrics(font);
        static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]"));
        QStringList lines = string.split(lineBreak);
        const auto fitting = static_cast<qsizetype>(std::max(1.0, std::floor(box.height() / fm.lineSpacing())));
        if (lines.size() > fitting) {
            const QStringList rest = lines.mid(fitting - 1);
            lines.resize(fitting - 1);
            lines.append(rest.join(QLatin1Char(' ')));
        }
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, box.width());
        p.setFont(font);
        p.setPen(colour);
        p.drawText(box, int(align | Qt::AlignTop | Qt::TextDontClip), lines.join(QLatin1Char('\n')));
    }

    // Text that wraps at word boundaries inside its box; lines below the box are cut.
    void wrapped(const QString& string, const QRectF& box, const QFont& font, Qt::Alignment align) const
    {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(box, int(align | Qt::AlignTop | Qt::TextWordWrap), string);
        p.restore();
    }

    void line(double y, double width, const QColor& colour, const QVector<qreal>& dashes) const
    {
        QPen pen(colour, width);
        pen.setCapStyle(Qt::FlatCap);
        if (!dashes.isEmpty()) {
            // Qt measures dashes in pen widths.
            QVector<qreal> pattern;
            for (qreal dash : dashes)
                pattern << dash / width;
            pen.setDashPattern(pattern);
            pen.setDashOffset(0);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(margin, y), QPointF(w - margin, y));
    }

    void dashedRule(double y, double width = 0.5) const { line(y, width, dashedGrey, { 3, 2 }); }
    void dottedRule(double y) const { line(y, 0.5, dottedGrey, { 1, 1.5 }); }
    void solidRule(double y, double width) const { line(y, width, dashedGrey, {}); }
    void rule(double y, bool dotted) const { dotted ? dottedRule(y) : dashedRule(y); }

    void roundedBox(const QRectF& box, double radius, const QColor& colour) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(box, radius, radius);
    }

    QString money(const Decimal& amount, const QString& currency) const
    {
        return CurrencyAmount::label(amount, currency, options.privacy);
    }

    void brandHeader() const;
    void footer(const std::optional<QString>& message, double y) const;

    void sale() const;
    void onboarding(bool welcome) const;
    void summary(const SalesSummary& summary) const;
    void analytics(const AnalyticsDailyReport& report) const;
    void milestone(const MilestoneReceipt& milestone) const;

    QPainter& p;
    const ReceiptContent& content;
    const ReceiptOptions& options;
    const double w;
    const double h;
    const double cw;
    const double xr;
    const double wr;
};

void Sheet::brandHeader() const
{
    double x = margin;
    const QImage icon = ReceiptAssets::appIcon();
    if (!icon.isNull()) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(18, 30, 18, 18), icon);
        p.restore();
        x = 42;
    }
    // Tracked tighter by 0.7 points a letter. QFont's absolute letter spacing
    // changes with the device's dots per inch, so the glyphs are laid out with
    // their kerning and moved closer by hand.
    const QRectF box(x, 28, 0.57 * cw - 8 - (x - margin), 28);
    QTextLayout layout(QStringLiteral("Tillory"), ReceiptFonts::proportional(18, Weight::Bold, p.device()), p.device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setPen(ink);
    int index = 0;
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position.rx() -= 0.7 * index++;
        run.setPositions(positions);
        p.drawGlyphRun(box.topLeft(), run);
    }
    p.restore();
}

void Sheet::footer(const std::optional<QString>& message, double y) const
{
    const QFont f = font(9);
    text(message.value_or(content.order.motivation), QRectF(margin, y, cw, 15), f, Qt::AlignHCenter);
    text(webAddress(), QRectF(margin, y + 16, cw, 15), f, Qt::AlignHCenter);
}

// ---- Sale and refund ---------------------------------------------------------

void Sheet::sale() const
{
    const Order& order = content.order;
    brandHeader();
    text(saleTitle(order), QRectF(xr, 28, wr, 13.6), font(8.5), Qt::AlignRight);

    if (options.provider) {
        const QImage& logo = ReceiptAssets::stripeLogo();
        if (order.provider == QLatin1String("Stripe") && !logo.isNull()) {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(w - 50, 44, 32, 13.333), logo);
            p.restore();
        } else {
            text(order.provider, QRectF(xr, 44, wr, 12.8), font(8, Weight::Bold), Qt::AlignRight, Qt::black);
        }
    }
    dashedRule(65);

    text(QStringLiteral("Merchant"), QRectF(margin, 78, cw, 14.4), font(9));
    text(order.project, QRectF(margin, 98, 0.57 * cw - 8, 16), font(10, Weight::Bold));
    if (options.date) {
        text(QStringLiteral("Date & time"), QRectF(xr, 78, wr, 14.4), font(9), Qt::AlignRight);
        text(inSystemZone(order.date).toString(timestampPattern), QRectF(xr, 98, wr, 16), font(10, Weight::Bold),
            Qt::AlignRight);
    }
    dottedRule(118);

    if (options.country) {
        text(QStringLiteral("Country"), QRectF(margin, 132, cw, 14.4), font(9));
        const QString country
            = order.batchCount >= 2 ? QStringLiteral("Multiple countries") : countryName(order.countryCode);
        text(country, QRectF(margin, 151, 0.55 * cw, 17.6), font(11, Weight::Medium));
    }
    text(QStringLiteral("Status"), QRectF(xr, 132, wr, 14.4), font(9), Qt::AlignRight);

    // The status pill: 8 points, a 12-point symbol, 5 points, the text, 8 points.
    const QString status = order.isRefund ? QStringLiteral("Refunded") : QStringLiteral("Succeeded");
    const QFont statusFont = font(9);
    const double t = std::ceil(metrics(statusFont).horizontalAdvance(status));
    const double pill = t + 33;
    const double px = w - margin - pill;
    roundedBox(QRectF(px, 150, pill, 23), 9, grey(0.2, 0.08));
    ReceiptAssets::drawSymbol(p, order.isRefund ? QStringLiteral("refund-circle") : QStringLiteral("checkmark-circle"),
        QRectF(px + 8, 156, 12, 12), Qt::black);
    text(status, QRectF(px + 25, 156, t, 14.4), statusFont);
    dashedRule(182);

    if (options.customer) {
        text(QStringLiteral("Customer"), QRectF(margin, 194, cw, 14.4), font(9));
        text(options.customerLabel(order.customer), QRectF(margin, 212, cw, 16), font(10, Weight::Bold));
        dottedRule(236);
    }
    const double y0 = options.customer ? 250 : 194;

    const double n = static_cast<double>(order.items.size());
    double y1 = y0;
    if (options.product) {
        const double qtyX = margin + 0.53 * cw;
        const double amountX = margin + 0.67 * cw;
        text(QStringLiteral("Product"), QRectF(margin, y0, cw, 14.4), font(9));
        text(QStringLiteral("Qty"), QRectF(qtyX, y0, 30, 14.4), font(9));
        if (options.amount)
            text(QStringLiteral("Subtotal"), QRectF(amountX, y0, 0.33 * cw, 14.4), font(9), Qt::AlignRight);
        dashedRule(y0 + 22);
        double r = y0 + 34;
        for (const Order::Item& item : order.items) {
            text(item.name, QRectF(margin, r, 0.5 * cw, 17.6), font(11, Weight::Bold));
            text(order.project, QRectF(margin, r + 17, 0.5 * cw, 12.8), font(8), Qt::AlignLeft, grey(0.5));
            text(QString::number(item.quantity), QRectF(qtyX + 8, r, 25, 17.6), font(11));
            if (options.amount)
                text(money(Decimal(item.quantity) * item.unitPrice, order.currency),
                    QRectF(amountX, r, 0.33 * cw, 16), font(10), Qt::AlignRight);
            r += 38;
        }
        dashedRule(y0 + 40 + 38 * n);
        y1 = y0 + 52 + 38 * n;
    }

    double y2 = y1;
    if (options.amount) {
        const Decimal subtotal = order.subtotal();
        const bool paidWithoutTax = order.paidTotal && !order.paidTax;
        text(paidWithoutTax ? QStringLiteral("Paid amount") : QStringLiteral("Subtotal"), QRectF(margin, y1, cw, 16),
            font(10));
        text(money(subtotal, order.currency), QRectF(xr, y1, wr, 16), font(10), Qt::AlignRight);

        text(saleTaxLabel(order), QRectF(margin, y1 + 20, cw, 16), font(10));
        QString tax;
        if (order.paidTax)
            tax = money(*order.paidTax, order.currency);
        else if (order.paidTotal)
            tax = QStringLiteral("Not available");
        else
            tax = money(subtotal * order.vatRate, order.currency);
        text(tax, QRectF(xr, y1 + 20, wr, 16), font(10), Qt::AlignRight);
        dashedRule(y1 + 47, 0.7);

        Decimal total;
        if (order.paidTotal)
            total = *order.paidTotal;
        else if (order.paidTax)
            total = subtotal + *order.paidTax;
        else
            total = subtotal + subtotal * order.vatRate;
        text(QStringLiteral("Total"), QRectF(margin, y1 + 61, 65, 22.4), font(14, Weight::Bold));
        text(money(total, order.currency), QRectF(98, y1 + 57, cw - 80, 30.4), font(19, Weight::Bold), Qt::AlignRight);
        solidRule(y1 + 90, 0.7);
        y2 = y1 + 102;
    }

    footer(order.motivation, y2 + 2);
}

// ---- Welcome and empty state -----------------------------------------------

void Sheet::onboarding(bool welcome) const
{
    const bool error = content.emptyError.has_value();
    const bool syncing = content.emptySyncing;
    const bool connected = content.emptyConnected;

    QString state, headline, body, note;
    if (error) {
        state = QStringLiteral("CONNECTION ISSUE");
        headline = QStringLiteral("CHECK YOUR CONNECTION.");
        body = QStringLiteral("Open connection settings to reconnect\nor retry your latest sync.");
        note = QStringLiteral("Your saved sales remain safe.");
    } else if (syncing) {
        state = QStringLiteral("SYNC IN PROGRESS");
        headline = QStringLiteral("SYNCING YOUR SALES.");
        body = QStringLiteral("Your import is in progress.\nTry again once syncing finishes.");
        note = QStringLiteral("You can keep working.");
    } else if (connected) {
        state = QStringLiteral("NO PAYMENTS YET");
        headline = QStringLiteral("NO RECEIPT TO PRINT YET.");
        body = QStringLiteral("No payments in your synced data yet.\nYour next sale will appear here.");
        note = QStringLiteral("No sales yet. No rush.");
    } else {
        state = QStringLiteral("GET CONNECTED");
        headline = QStringLiteral("NO SOURCES CONNECTED.");
        body = QStringLiteral("Connect Stripe, Dodo Payments or Polar\nto print your latest sale.");
        note = QStringLiteral("No sales yet. No rush.");
    }
    if (welcome) {
        state = QStringLiteral("WELCOME");
        headline = QStringLiteral("KEEP YOUR LITTLE WINS.");
    }

    const auto rule = [this](double y) {
        QColor colour = ink;
        colour.setAlphaF(0.4f);
        line(y, 0.5, colour, { 3, 3 });
    };

    brandHeader();
    text(state, QRectF(margin, 55, cw, 28), font(8), Qt::AlignHCenter);
    rule(77);
    const QImage picture = ReceiptAssets::appIcon();
    if (!picture.isNull()) {
        // Pixel artwork: scaled without smoothing so its pixels stay square.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(87, 92, 96, 96), picture);
        p.restore();
    }
    text(headline, QRectF(margin, 203, cw, 45), font(15, Weight::Bold), Qt::AlignHCenter);
    text(body, QRectF(margin, 253, cw, 42), font(10), Qt::AlignHCenter);
    text(note, QRectF(margin, 302, cw, 28), font(9), Qt::AlignHCenter);
    roundedBox(QRectF(margin, 324, cw, 32), 3, ink);
    text(connected ? QStringLiteral("Connection settings \u2192") : QStringLiteral("Connect your service \u2192"),
        QRectF(margin, 333, cw, 18), ReceiptFonts::monospaced(10, Weight::Bold, p.device()), Qt::AlignHCenter,
        Qt::white);
    rule(374);
    text(QStringLiteral("Make something people love. Repeat."), QRectF(margin, 386, cw, 28), font(8), Qt::AlignHCenter);
}

// ---- Period summary --------------------------------------------------------

void Sheet::summary(const SalesSummary& s) const
{
    if (s.analytics) {
        analytics(*s.analytics);
        return;
    }
    brandHeader();

    const QString title = s.customStart ? QStringLiteral("Custom summary")
                                        : SummaryPeriods::rawValue(s.period) + QStringLiteral(" summary");
    text(title, QRectF(xr, 28, wr, 13.6), font(8.5), Qt::AlignRight);
    if (options.provider) {
        const QImage& logo = ReceiptAssets::stripeLogo();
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
        const Decimal average = s.sales > 0 ? s.revenue / Decimal(s.sales) : Decimal(0);
        figures.push_back({ 2, QStringLiteral("Average sale"), money(average, s.currency), 20 });
    }
    figures.push_back({ 3, QStringLiteral("New users"), wholeNumber(s.users), 20 });

    const QString caption = growthCaption(s);
    for (std::size_t position = 0; position < figures.size(); ++position) {
        const Figure& figure = figures[position];
        const double y = 132 + 73 * double(position);
        text(figure.label, QRectF(margin, y, cw, 16), font(10));
        text(figure.value, QRectF(margin, y + 23, cw - 100, 1.6 * figure.size), font(figure.size, Weight::Bold));
        const bool moneyFigure = figure.index == 1 || figure.index == 2;
        if (!(moneyFigure && options.privacy)) {
            roundedBox(QRectF(w - 113, y + 2, 95, 43), 7, grey(0.2, 0.075));
            text(growthBadgeText(s.growth, figure.index), QRectF(w - 105, y + 9, 80, 17.6), font(11, Weight::Bold));
            text(caption, QRectF(w - 106, y + 28, 82, 10.72), font(6.7));
        }
        rule(y + 62, figure.index != 3);
    }

    if (!options.amount || options.privacy) {
        const double y = 132 + 73 * double(figures.size()) + 24;
        text(options.privacy ? QStringLiteral("Amounts hidden \u00B7 Privacy mode") : QStringLiteral("Sales and customers"),
            QRectF(margin, y, cw, 14.4), font(9));
        footer(std::nullopt, h - 73);
        return;
    }

    if (s.grossPaid && s.taxCollected && s.refunded) {
        const QString labels[] = { QStringLiteral("Paid"), QStringLiteral("Tax"), QStringLiteral("Refunds") };
        const QString values[] = {
            money(*s.grossPaid, s.currency),
            s.taxUnknown ? QStringLiteral("Not fully available") : money(*s.taxCollected, s.currency),
            money(*s.refunded, s.currency),
        };
        for (int i = 0; i < 3; ++i) {
            const double y = 429 + 15 * i;
            text(labels[i], QRectF(margin, y, cw, 12.8), font(8));
            text(values[i], QRectF(xr, y, wr, 12.8), font(8), Qt::AlignRight);
        }
        QString note;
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
    const auto yOf = [&](double u) { return plotBottom - (u - scale.bottom) / scale.range * plotHeight; };
    for (int j = 0; j <= 4; ++j)
        text(chartLabel(scale, j), QRectF(8, plotBottom - 24.5 * j - 5, 29, 11.2), font(7), Qt::AlignRight);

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
    const double slot = n > 0 ? (w - 64) / double(n) : 0;
    const double barWidth = std::max(slot - 4, 1.0);
    p.setPen(Qt::NoPen);
    for (std::size_t k = 0; k < n; ++k) {
        const double y = yOf(bars[k]);
        p.setBrush(grey(k + 1 == n ? 0.15 : 0.66));
        p.drawRect(QRectF(left + double(k) * slot + 2, std::min(y, zero), barWidth, std::abs(y - zero)));
    }

    std::vector<std::pair<std::size_t, QString>> labels;
    switch (s.period) {
    case SummaryPeriod::daily:
        labels = { { 0, QStringLiteral("00") }, { 6, QStringLiteral("06") }, { 12, QStringLiteral("12") },
            { 18, QStringLiteral("18") } };
        break;
    case SummaryPeriod::weekly:
        labels = { { 0, QStringLiteral("Mon") }, { 1, QStringLiteral("Tue") }, { 2, QStringLiteral("Wed") },
            { 3, QStringLiteral("Thu") }, { 4, QStringLiteral("Fri") }, { 5, QStringLiteral("Sat") },
            { 6, QStringLiteral("Sun") } };
        break;
    case SummaryPeriod::monthly:
        labels = { { 0, QStringLiteral("1") }, { 7, QStringLiteral("8") }, { 14, QStringLiteral("15") },
            { 21, QStringLiteral("22") }, { 28, QStringLiteral("29") } };
        break;
    case SummaryPeriod::yearly:
        labels = { { 0, QStringLiteral("Jan") }, { 3, QStringLiteral("Apr") }, { 6, QStringLiteral("Jul") },
            { 9, QStringLiteral("Oct") } };
        break;
    }
    for (const auto& [index, label] : labels) {
        if (index >= n)
            continue;
        text(label, QRectF(left + double(index) * slot, 651, std::max(28.0, slot), 11.2), font(7), Qt::AlignHCenter);
    }

    footer(std::nullopt, h - 73);
}

// ---- Website summary -------------------------------------------------------

void Sheet::analytics(const AnalyticsDailyReport& report) const
{
    // Text boxes of this receipt are 1.7 times their font size.
    const auto box = [](double x, double y, double width, double size) { return QRectF(x, y, width, 1.7 * size); };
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
    std::snprintf(rate, sizeof rate, "%.1f%%", report.engagementRate * 100);
    const QString labels[] = { QStringLiteral("Visitors"), QStringLiteral("Sessions"), QStringLiteral("Page views"),
        QStringLiteral("Engagement rate") };
    const QString values[] = { wholeNumber(report.users), wholeNumber(report.sessions), wholeNumber(report.pageViews),
        QString::fromLatin1(rate) };
    const QString caption = today ? QStringLiteral("vs yesterday*") : QStringLiteral("vs prior day");
    for (int i = 0; i < 4; ++i) {
        const double y = 132 + 73 * i;
        text(labels[i], box(margin, y, cw, 10), font(10));
        text(values[i], box(margin, y + 23, cw - 100, 20), font(20, Weight::Bold));
        roundedBox(QRectF(w - 113, y + 2, 95, 43), 7, grey(0.2, 0.075));
        text(analyticsChangeText(report, i), box(w - 105, y + 9, 80, 11), font(11, Weight::Bold));
        text(caption, box(w - 106, y + 28, 82, 6.7), font(6.7));
        rule(y + 62, true);
    }

    const auto rows = [&](const std::vector<AnalyticsDailyReport::Entry>& entries, double top) {
        double y = top;
        for (const auto& entry : entries) {
            text(entry.name, box(margin, y, cw - 58, 8), font(8));
            text(wholeNumber(entry.value), box(196, y, 56, 8), font(8), Qt::AlignRight);
            y += 20;
        }
    };
    text(QStringLiteral("TOP PAGES \u00B7 VIEWS"), box(margin, 432, cw, 9), font(9, Weight::Bold));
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

    text(report.qualityNote.value_or(QStringLiteral("GA4 data can take 24\u201348h to settle")), box(margin, 632, cw, 6),
        font(6));
    QTimeZone zone(report.timeZone.toUtf8());
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    text(report.timeZone + QStringLiteral(" \u00B7 fetched ") + report.fetchedAt.toTimeZone(zone).toString(timestampPattern),
        box(margin, 647, cw, 7), font(7));
    if (today)
        text(QStringLiteral("* Partial today vs full yesterday"), box(margin, 662, cw, 7), font(7));

    footer(QStringLiteral("Your website. A little progress."), h - 73);
}

// ---- Milestone ---------------------------------------------------------------

void Sheet::milestone(const MilestoneReceipt& m) const
{
    brandHeader();
    text(QStringLiteral("Milestone"), QRectF(0.57 * w, 28, 0.43 * w - 18, 18), font(8.5), Qt::AlignRight);
    dashedRule(65);

    const auto& artworks = ReceiptAssets::milestoneArtworks();
    if (const auto found = artworks.find(m.artworkID()); found != artworks.end()) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(w / 2 - 36, 86, 72, 72), found->second);
        p.restore();
    }

    const QString title = milestoneTitle(m, options);
    const double size = milestoneTitleSize(title);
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

// ---- Paper texture ------------------------------------------------------------

class XorShift {
public:
    explicit XorShift(std::uint64_t seed) : x_(seed) { }
    double next()
    {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return double(x_ & 0xFFFFFF) / 16777215.0;
    }

private:
    std::uint64_t x_;
};

// The texture is thousands of specks and fibres far smaller than a pixel and
// nearly transparent. Drawn one by one through QPainter they cost tens of
// milliseconds and mostly vanish in 8-bit rounding, so their exact coverage is
// accumulated in a floating-point grey level of the white paper they lie on,
// turned into an opaque image once.
class TextureBuffer {
public:
    TextureBuffer(int width, int height, double scale)
        : width_(width)
        , height_(height)
        , scale_(scale)
        , level_(scratch())
    {
        level_.assign(std::size_t(width) * std::size_t(height), 1.0f);
    }

    // Source-over of `grey` at `alpha` onto pixel (x, y).
    void blend(int x, int y, float grey, float alpha)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0)
            return;
        float& level = level_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        level = grey * alpha + level * (1 - alpha);
    }

    // A filled circle, antialiased by the distance of each pixel centre to its
    // edge; inside the inner span every pixel is fully covered.
    void circle(double x, double y, double d, float grey, float alpha)
    {
        const double cx = (x + d / 2) * scale_, cy = (y + d / 2) * scale_, r = d / 2 * scale_;
        const double outer = r + 0.5, inner = r - 0.5;
        const int top = std::max(0, int(std::floor(cy - outer))), bottom = std::min(height_ - 1, int(std::ceil(cy + outer)));
        for (int py = top; py <= bottom; ++py) {
            const double dy = py + 0.5 - cy;
            if (std::abs(dy) >= outer)
                continue;
            const double outerHalf = std::sqrt(outer * outer - dy * dy);
            const double innerHalf = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : -1;
            const int left = std::max(0, int(std::floor(cx - outerHalf))), right = std::min(width_ - 1, int(std::ceil(cx + outerHalf)));
            const int fullLeft = innerHalf > 0 ? int(std::ceil(cx - innerHalf - 0.5)) : right + 1;
            const int fullRight = innerHalf > 0 ? int(std::floor(cx + innerHalf - 0.5)) : right;
            float* row = level_.data() + std::size_t(py) * std::size_t(width_);
            const auto edge = [&](int px) {
                const double dx = px + 0.5 - cx;
                const double coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
                const float a = float(alpha * coverage);
                row[px] = grey * a + row[px] * (1 - a);
            };
            for (int px = left; px <= right && px < fullLeft; ++px)
                edge(px);
            const float keep = 1 - alpha, add = grey * alpha;
            for (int px = std::max(fullLeft, left); px <= std::min(fullRight, right); ++px)
                row[px] = add + row[px] * keep;
            for (int px = std::max(fullRight + 1, fullLeft); px <= right; ++px)
                edge(px);
        }
    }

    // The ellipse inscribed in (x, y, width, height), spread over the pixels its
    // box overlaps in proportion to the overlap (the ellipse is at most a few
    // pixels across).
    void speck(double x, double y, double width, double height, float grey, float alpha)
    {
        const double x0 = x * scale_, y0 = y * scale_, x1 = (x + width) * scale_, y1 = (y + height) * scale_;
        constexpr double ellipseShare = M_PI / 4;
        for (int py = int(std::floor(y0)); py < int(std::ceil(y1)); ++py) {
            const double oy = std::min(y1, py + 1.0) - std::max(y0, double(py));
            for (int px = int(std::floor(x0)); px < int(std::ceil(x1)); ++px) {
                const double ox = std::min(x1, px + 1.0) - std::max(x0, double(px));
                blend(px, py, grey, float(alpha * std::min(1.0, ox * oy * ellipseShare)));
            }
        }
    }

    // A line `lineWidth` wide along the cubic curve, sampled finely and each
    // piece's area shared bilinearly among the four nearest pixels.
    void fibre(QPointF p0, QPointF c1, QPointF c2, QPointF p3, double lineWidth, float grey, float alpha)
    {
        const auto at = [&](double t) {
            const double u = 1 - t;
            return (p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t)) * scale_;
        };
        const double chord = QLineF(p0, p3).length() * scale_;
        const int steps = std::max(2, int(std::ceil(chord * 2)));
        QPointF previous = at(0);
        for (int k = 1; k <= steps; ++k) {
            const QPointF next = at(double(k) / steps);
            const QPointF middle = (previous + next) / 2 - QPointF(0.5, 0.5);
            const double area = QLineF(previous, next).length() * lineWidth * scale_;
            const int ix = int(std::floor(middle.x())), iy = int(std::floor(middle.y()));
            const double fx = middle.x() - ix, fy = middle.y() - iy;
            blend(ix, iy, grey, float(alpha * std::min(1.0, area * (1 - fx) * (1 - fy))));
            blend(ix + 1, iy, grey, float(alpha * std::min(1.0, area * fx * (1 - fy))));
            blend(ix, iy + 1, grey, float(alpha * std::min(1.0, area * (1 - fx) * fy)));
            blend(ix + 1, iy + 1, grey, float(alpha * std::min(1.0, area * fx * fy)));
            previous = next;
        }
    }

    void writeTo(QImage& image) const
    {
        for (int y = 0; y < height_; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const float* levels = level_.data() + std::size_t(y) * std::size_t(width_);
            for (int x = 0; x < width_; ++x) {
                const unsigned v = unsigned(levels[x] * 255.0f + 0.5f);
                line[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
        }
    }

private:
    // Kept between textures: fresh multi-megabyte buffers cost more in page
    // faults than the drawing itself. Main thread only.
    static std::vector<float>& scratch()
    {
        static std::vector<float> buffer;
        return buffer;
    }

    int width_, height_;
    double scale_;
    std::vector<float>& level_;
};

void drawTextureShapes(TextureBuffer& buffer, double w, double h)
{
    XorShift washes(0xA19C52B8D6037F41ULL);
    for (int i = 0; i < 36; ++i) {
        const double d = 16 + 42 * washes.next();
        const double x = w * washes.next() - d / 2;
        const double y = h * washes.next() - d / 2;
        buffer.circle(x, y, d, 0.9f, 0.01f);
    }

    XorShift specks(0x86B69775625AFAEDULL);
    const auto count = static_cast<long long>(w * h / 7);
    for (long long i = 0; i < count; ++i) {
        const double x = w * specks.next();
        const double y = h * specks.next();
        const double d = 0.18 + 0.48 * specks.next();
        const bool light = specks.next() > 0.55;
        const double alpha = 0.015 + 0.025 * specks.next();
        buffer.speck(x, y, d, 0.7 * d, light ? 1.0f : 0.48f, float(alpha));
    }

    // Fibres continue the specks' sequence.
    const auto fibres = static_cast<long long>(h);
    for (long long i = 0; i < fibres; ++i) {
        const double x = w * specks.next();
        const double y = h * specks.next();
        const double length = 0.7 + 1.7 * specks.next();
        const double angle = 2 * M_PI * specks.next();
        const double dx = length * std::cos(angle), dy = length * std::sin(angle);
        buffer.fibre(QPointF(x, y), QPointF(x + 0.3 * dx, y + 0.5 * dy), QPointF(x + 0.7 * dx, y + 0.6 * dy),
            QPointF(x + dx, y + dy), 0.15, 0.45f, 0.02f);
    }
}

// The texture depends only on the paper size and the pixel density, so each
// combination is drawn once and reused: a roll of sale receipts shares one.
QImage cachedTexture(double w, double h, double scale)
{
    struct Entry {
        double w, h, scale;
        QImage image;
    };
    static std::list<Entry> cache;
    // About twenty receipts of a roll at twice the pixel density.
    constexpr qsizetype budget = 64 * 1024 * 1024;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->w == w && it->h == h && it->scale == scale) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().image;
        }
    }
    QImage image(qCeil(w * scale), qCeil(h * scale), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    TextureBuffer buffer(image.width(), image.height(), scale);
    drawTextureShapes(buffer, w, h);
    buffer.writeTo(image);
    cache.push_front({ w, h, scale, image });
    qsizetype bytes = 0;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        bytes += it->image.sizeInBytes();
        if (bytes > budget && it != cache.begin()) {
            cache.erase(it, cache.end());
            break;
        }
    }
    return image;
}

} // namespace

// ---- Public ------------------------------------------------------------------

QPainterPath paperOutline(QSizeF size, bool tornTop)
{
    const double w = size.width(), h = size.height();
    QPainterPath path(QPointF(0, tornTop ? 3 : 0));
    if (tornTop) {
        for (int i = 0; i <= 64; ++i)
            path.lineTo(i * w / 64, i % 2 == 0 ? 3 : 0);
    } else {
        path.lineTo(w, 0);
    }
    for (int i = 64; i >= 0; --i)
        path.lineTo(i * w / 64, i % 2 == 0 ? h - 3 : h);
    path.closeSubpath();
    return path;
}

void drawPaperTexture(QPainter& painter, QSizeF size)
{
    const QTransform t = painter.deviceTransform();
    double scale = std::hypot(t.m11(), t.m12());
    if (!(scale > 0))
        scale = 1;
    scale = std::round(scale * 100) / 100;
    const QImage texture = cachedTexture(size.width(), size.height(), scale);
    if (texture.isNull())
        return; // too large to allocate: plain paper
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), texture);
    painter.restore();
}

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

QString webAddress()
{
    const QUrl url(QStringLiteral(TILLORY_WEB_HOST));
    return url.host().isEmpty() ? QStringLiteral(TILLORY_WEB_HOST) : url.host();
}

QString saleTitle(const Order& order)
{
    if (order.batchCount >= 2)
        return QString::number(order.batchCount) + (order.isRefund ? QStringLiteral(" refunds") : QStringLiteral(" new sales"));
    return order.isRefund ? QStringLiteral("Refund receipt") : QStringLiteral("Payment receipt");
}

QString saleTaxLabel(const Order& order)
{
    if (order.taxEstimated)
        return QStringLiteral("Tax (estimated)");
    if (order.paidTotal)
        return QStringLiteral("Tax");
    // The rate the tax line was worked out with: 0.19 prints "Tax 19%".
    return QStringLiteral("Tax ") + (order.vatRate * Decimal(100)).toString() + QStringLiteral("%");
}

QString countryName(const QString& code)
{
    if (code.isEmpty() || code.size() > 3)
        return code;
    for (const QChar c : code) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return code;
    }
    const QByteArray locale = "und_" + code.toUpper().toLatin1();
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.constData(), "en_US", buffer, 128, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return code;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

QString wholeNumber(std::int64_t value)
{
    const QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(value));
    return text.isEmpty() ? QString::number(value) : text;
}

QString growthBadgeText(const std::vector<std::int64_t>& growth, std::size_t index)
{
    const std::int64_t g = index < growth.size() ? growth[index] : 0;
    const QString digits = QString::number(g);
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

QString milestoneTitle(const MilestoneReceipt& milestone, const ReceiptOptions& options)
{
    if ((options.privacy || !options.amount) && milestone.title == QStringLiteral("\u20AC1K EARNED"))
        return QStringLiteral("REVENUE MILESTONE");
    return milestone.title;
}

double milestoneTitleSize(const QString& title)
{
    // Counted in user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters >= 19 ? 16 : 22;
}

QString analyticsChangeText(const AnalyticsDailyReport& report, int index)
{
    const double current[] = { double(report.users), double(report.sessions), double(report.pageViews),
        report.engagementRate };
    const double c = current[index];
    const bool hasPrevious = std::size_t(index) < report.previous.size();
    const double previous = hasPrevious ? report.previous[std::size_t(index)] : 0;
    const double d = hasPrevious ? c - previous : c;
    if (index == 3)
        return (d * 100 < 0 ? downArrow : upArrow) + QLatin1Char(' ') + printf0("%.1f", std::abs(d * 100))
            + QStringLiteral(" pp");
    if (hasPrevious && previous > 0) {
        const double q = d / previous * 100;
        return (q < 0 ? downArrow : upArrow) + QLatin1Char(' ') + printf0("%.0f", std::abs(q)) + QLatin1Char('%');
    }
    return c > 0 ? QStringLiteral("New") : QStringLiteral("\u2014");
}

ChartScale chartScale(const std::vector<double>& values)
{
    double top = 1, bottom = 0;
    if (!values.empty()) {
        const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
        top = *mx < 0 ? 1 : std::max(1.1 * *mx, 1.0);
        const double b = 1.1 * *mn;
        bottom = b < 0 ? b : 0;
    }
    const double m = std::max(top, std::abs(bottom));
    const double step = std::pow(10.0, std::floor(std::log10(m)));
    ChartScale scale;
    scale.top = step * std::ceil(2 * top / step) / 2;
    scale.bottom = step * std::floor(2 * bottom / step) / 2;
    scale.range = std::max(scale.top - scale.bottom, 1.0);
    return scale;
}

QString chartLabel(const ChartScale& scale, int index)
{
    const double u = scale.bottom + scale.range * index / 4;
    return u >= 1000 ? printf0("%.0fK", u / 1000) : printf0("%.0f", u);
}

} // namespace ReceiptPainter
