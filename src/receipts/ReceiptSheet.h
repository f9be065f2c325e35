#pragma once

#include "ledger/CurrencyAmount.h"
#include "receipts/ReceiptContent.h"
#include "receipts/ReceiptFonts.h"
#include "receipts/ReceiptText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QVector>

#include <optional>

namespace ReceiptPainter {

using Weight = ReceiptFonts::Weight;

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
              const QColor& colour = ink) const;

    // Text that wraps at word boundaries inside its box; lines below the box are cut.
    void wrapped(const QString& string, const QRectF& box, const QFont& font, Qt::Alignment align) const;

    void line(double y, double width, const QColor& colour, const QVector<qreal>& dashes) const;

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

} // namespace ReceiptPainter
