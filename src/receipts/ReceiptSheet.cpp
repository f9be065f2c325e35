#include "receipts/ReceiptSheet.h"

#include "receipts/ReceiptAssets.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ReceiptPainter {

namespace {

    bool isLineBreak(QChar c)
    {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
        }
    }

    // The lines of `string` at every kind of line break, "\r\n" counting as one.
    // (A regular expression here would keep its JIT compiler's pages resident in
    // an idle application for the one receipt it drew.)
    QStringList splitLines(const QString& string)
    {
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < string.size(); ++i) {
            if (!isLineBreak(string[i]))
                continue;
            lines.append(string.sliced(start, i - start));
            if (string[i] == u'\r' && i + 1 < string.size() && string[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        lines.append(string.sliced(start));
        return lines;
    }

    // A box shows a few dozen characters a line; the rest of a longer text is
    // never seen but would still be laid out, at a cost that grows with it.
    // Names from the services can be any length.
    constexpr qsizetype maxTextLength = 1000;

    QString bounded(const QString& string)
    {
        if (string.size() <= maxTextLength)
            return string;
        qsizetype length = maxTextLength;
        if (string[length - 1].isHighSurrogate())
            --length;
        return string.first(length);
    }

} // namespace

void Sheet::text(const QString& string, const QRectF& box, const QFont& font, Qt::Alignment align,
                 const QColor& colour) const
{
    if (string.isEmpty())
        return;
    const QFontMetricsF fm = metrics(font);
    QStringList lines = splitLines(bounded(string));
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

void Sheet::wrapped(const QString& string, const QRectF& box, const QFont& font, Qt::Alignment align) const
{
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(box, int(align | Qt::AlignTop | Qt::TextWordWrap), bounded(string));
    p.restore();
}

void Sheet::line(double y, double width, const QColor& colour, const QVector<qreal>& dashes) const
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

} // namespace ReceiptPainter
