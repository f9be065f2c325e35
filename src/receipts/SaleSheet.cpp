/*
 * Draws a sale or refund receipt for `content.order` onto the painter `p`, block by block at fixed
 * y positions, and supplies the title, tax label and country texts it prints. `options` switches
 * blocks on and off. When the customer, product or amount block is left out, the blocks below move
 * up through the running offsets y0, y1 and y2. Amounts come from the totals and tax the order
 * reports, and fall back to the subtotal times `vatRate`. `countryName` asks ICU for an English
 * country name and returns the code unchanged whenever it cannot get one.
 */
#include "receipts/SaleSheet.h"

#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptSheet.h"

#include <unicode/uloc.h>

#include <cmath>

namespace ReceiptPainter {

namespace {

    // The last item line of an order longer than the paper takes: "+49,901 more items".
    QString moreItemsLabel(std::size_t count)
    {
        // `count` is the number of items left undrawn. It goes through `wholeNumber`, so it prints
        // with the same digit grouping as other counts.
        return QStringLiteral("+") + wholeNumber(static_cast<std::int64_t>(count)) + QStringLiteral(" more items");
    }

} // namespace

void Sheet::sale() const
{
    const Order& order = content.order;
    brandHeader();
    text(saleTitle(order), QRectF(xr, 28, wr, 13.6), font(8.5), Qt::AlignRight);

    // The logo replaces the provider name only when the provider is exactly "Stripe" and the image
    // loaded. Every other provider prints as bold right-aligned text.
    if (options.provider) {
        const QImage& logo = ReceiptAssets::stripeLogo();
        if (order.provider == QLatin1String("Stripe") && !logo.isNull()) {
            // save/restore keeps the smooth-pixmap hint from reaching later drawing.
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
    // The width stops short of 0.57 of the content width, so a long merchant name does not run
    // under the date column on the right.
    text(order.project, QRectF(margin, 98, 0.57 * cw - 8, 16), font(10, Weight::Bold));
    if (options.date) {
        text(QStringLiteral("Date & time"), QRectF(xr, 78, wr, 14.4), font(9), Qt::AlignRight);
        text(inSystemZone(order.date).toString(timestampPattern), QRectF(xr, 98, wr, 16), font(10, Weight::Bold),
             Qt::AlignRight);
    }
    dottedRule(118);

    if (options.country) {
        text(QStringLiteral("Country"), QRectF(margin, 132, cw, 14.4), font(9));
        // A batch of two or more is a grouped order, which carries an empty country code, so it
        // names no single country.
        const QString country = order.batchCount >= 2 ? QStringLiteral("Multiple countries")
                                                      : countryName(order.countryCode);
        text(country, QRectF(margin, 151, 0.55 * cw, 17.6), font(11, Weight::Medium));
    }
    text(QStringLiteral("Status"), QRectF(xr, 132, wr, 14.4), font(9), Qt::AlignRight);

    // The status pill: 8 points, a 12-point symbol, 5 points, the text, 8 points.
    const QString status = order.isRefund ? QStringLiteral("Refunded") : QStringLiteral("Succeeded");
    const QFont statusFont = font(9);
    // The pill is 33 points wider than the rounded-up text: 8 + 12 + 5 + 8. A text advance of 50.3
    // gives t = 51 and pill = 84, with the symbol at px + 8 and the text at px + 25.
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
    // The item block starts right below the customer block, or in its place when that block is
    // hidden.
    const double y0 = options.customer ? 250 : 194;

    // `lines` is how many item rows fit, and it sets both the rows drawn and where the closing
    // rule and the amount block sit.
    const std::size_t lines = ReceiptContent::itemLines(order);
    const double n = static_cast<double>(lines);
    double y1 = y0;
    if (options.product) {
        const double qtyX = margin + 0.53 * cw;
        const double amountX = margin + 0.67 * cw;
        text(QStringLiteral("Product"), QRectF(margin, y0, cw, 14.4), font(9));
        text(QStringLiteral("Qty"), QRectF(qtyX, y0, 30, 14.4), font(9));
        if (options.amount)
            text(QStringLiteral("Subtotal"), QRectF(amountX, y0, 0.33 * cw, 14.4), font(9), Qt::AlignRight);
        dashedRule(y0 + 22);
        // An order with more lines than the paper takes ends in one line that counts the rest.
        const std::size_t shown = lines < order.items.size() ? lines - 1 : lines;
        // Rows start 34 below the column headings and step 38. With 12 items and 5 item lines,
        // shown is 4: four items are drawn and the fifth row reads "+8 more items".
        double r = y0 + 34;
        for (std::size_t k = 0; k < shown; ++k) {
            const Order::Item& item = order.items[k];
            text(item.name, QRectF(margin, r, 0.5 * cw, 17.6), font(11, Weight::Bold));
            text(order.project, QRectF(margin, r + 17, 0.5 * cw, 12.8), font(8), Qt::AlignLeft, grey(0.5));
            text(QString::number(item.quantity), QRectF(qtyX + 8, r, 25, 17.6), font(11));
            if (options.amount)
                text(money(Decimal(item.quantity) * item.unitPrice, order.currency), QRectF(amountX, r, 0.33 * cw, 16),
                     font(10), Qt::AlignRight);
            r += 38;
        }
        if (shown < order.items.size())
            text(moreItemsLabel(order.items.size() - shown), QRectF(margin, r, cw, 17.6), font(11));
        // For y0 = 250 and 3 lines, the rule falls at 404 and the amount block starts at y1 = 416.
        dashedRule(y0 + 40 + 38 * n);
        y1 = y0 + 52 + 38 * n;
    }

    double y2 = y1;
    if (options.amount) {
        const Decimal subtotal = order.subtotal();
        // A total reported without its tax makes the first amount line read "Paid amount" instead
        // of "Subtotal".
        const bool paidWithoutTax = order.paidTotal && !order.paidTax;
        text(paidWithoutTax ? QStringLiteral("Paid amount") : QStringLiteral("Subtotal"), QRectF(margin, y1, cw, 16),
             font(10));
        text(money(subtotal, order.currency), QRectF(xr, y1, wr, 16), font(10), Qt::AlignRight);

        text(saleTaxLabel(order), QRectF(margin, y1 + 20, cw, 16), font(10));
        QString tax;
        // Tax comes first from the reported tax. A reported total without tax cannot be split, so
        // it shows "Not available". Otherwise the tax is subtotal times rate, for example 100 ×
        // 0.19 = 19.
        if (order.paidTax)
            tax = money(*order.paidTax, order.currency);
        else if (order.paidTotal)
            tax = QStringLiteral("Not available");
        else
            tax = money(subtotal * order.vatRate, order.currency);
        text(tax, QRectF(xr, y1 + 20, wr, 16), font(10), Qt::AlignRight);
        dashedRule(y1 + 47, 0.7);

        Decimal total;
        // The total follows the same order of preference: the reported total, then subtotal plus
        // reported tax, then subtotal plus computed tax (100 + 19 = 119).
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

    // The footer sits 2 points below whichever block ended last.
    footer(order.motivation, y2 + 2);
}

QString saleTitle(const Order& order)
{
    // A grouped batch titles itself by its count, for example "3 new sales" or "3 refunds".
    if (order.batchCount >= 2)
        return QString::number(order.batchCount)
            + (order.isRefund ? QStringLiteral(" refunds") : QStringLiteral(" new sales"));
    return order.isRefund ? QStringLiteral("Refund receipt") : QStringLiteral("Payment receipt");
}

QString saleTaxLabel(const Order& order)
{
    // An estimated tax wins over everything else. A reported total hides the rate, because the tax
    // did not come from `vatRate`.
    if (order.taxEstimated)
        return QStringLiteral("Tax (estimated)");
    if (order.paidTotal)
        return QStringLiteral("Tax");
    // The rate the tax line was worked out with: 0.19 prints "Tax 19%".
    return QStringLiteral("Tax ") + (order.vatRate * Decimal(100)).toString() + QStringLiteral("%");
}

QString countryName(const QString& code)
{
    // Only codes of one to three ASCII letters or digits reach ICU. Anything else, including the
    // empty code of a grouped order, is returned as given.
    if (code.isEmpty() || code.size() > 3)
        return code;
    for (const QChar c : code) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return code;
    }
    // "und_" names an undetermined language, so the code is read as a region subtag. "de" becomes
    // "und_DE".
    const QByteArray locale = "und_" + code.toUpper().toLatin1();
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.constData(), "en_US", buffer, 128, &status);
    // U_USING_DEFAULT_WARNING means ICU had no data of its own, and a length of 0 means no name.
    // Both return the raw code instead.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return code;
    // The result is built from exactly `length` UTF-16 units of the buffer.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace ReceiptPainter
