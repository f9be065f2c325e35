/*
 * Builds the printable Order for a recorded refund, with customer and country taken from its sale,
 * and for a reprint of a recorded sale, with fixed fallbacks where the record lacks a value.
 */
#include "ReceiptOrders.h"

namespace ReceiptOrders {

namespace {
    // Minus, without ever producing a negative zero.
    Decimal negated(const Decimal& value)
    {
        // isZero picks out zero so that -0 never reaches a receipt, and any other value has its
        // sign flipped.
        return value.isZero() ? Decimal() : -value;
    }
} // namespace

Order refund(const RecordedRefund& refund, const RecordedSale& sale, const QString& currency)
{
    Order order;
    order.project = refund.service;
    order.customer = sale.customer;
    order.countryCode = sale.country;
    order.number = refund.id;
    order.vatRate = Decimal();
    order.date = refund.date;
    order.provider = refund.provider;
    // The line holds the amount less tax, so a refund of 12.10 with tax 2.10 gives one line of
    // -10.00. Without a tax value, the whole amount becomes the line.
    order.items = { Order::Item { QStringLiteral("Refund"), 1,
                                  negated(refund.amount - refund.tax.value_or(Decimal())) } };
    order.motivation = refundMotivation;
    order.currency = currency;
    order.paidTotal = negated(refund.amount);
    if (refund.tax)
        order.paidTax = negated(*refund.tax);
    order.taxEstimated = refund.taxEstimated;
    order.batchCount = 1;
    order.serviceID = refund.serviceID;
    order.customerIdentifier = std::nullopt;
    order.isRefund = true;
    return order;
}

Order reprint(const RecordedSale& sale)
{
    // A sale that kept its receipt order is printed with that order unchanged, and none of the
    // fields below apply.
    if (sale.receiptOrder)
        return *sale.receiptOrder;
    Order order;
    order.project = sale.service.value_or(QStringLiteral("Tillory"));
    order.customer = sale.customer;
    order.countryCode = sale.country;
    order.number = sale.externalID.value_or(QString());
    order.vatRate = Decimal();
    order.date = sale.date;
    order.provider = sale.provider.value_or(QString());
    order.items = { Order::Item { QStringLiteral("Payment"), 1, sale.amount - sale.tax.value_or(Decimal()) } };
    order.motivation = reprintMotivation;
    order.currency = sale.currency.value_or(QStringLiteral("EUR"));
    order.paidTotal = sale.amount;
    order.paidTax = sale.tax;
    order.taxEstimated = sale.taxEstimated.value_or(false);
    order.batchCount = 1;
    order.serviceID = sale.serviceID;
    order.customerIdentifier = std::nullopt;
    order.isRefund = false;
    return order;
}

} // namespace ReceiptOrders
