/*
 * Checks how ReceiptOrders turns recorded sales and refunds into printable orders. refund() takes
 * a refund, the sale it belongs to and a currency, and yields a one-line "Refund" order with
 * negative amounts. reprint() returns the order stored with a sale when there is one, and
 * otherwise rebuilds a one-line "Payment" order from the sale's figures, with fallbacks for a bare
 * record. The two fixtures share a connection, a service and a payment id, so each refund matches
 * its sale.
 */
#include "app/ReceiptOrders.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A 12.00 EUR sale with no tax set, so each test adds only the fields it needs.
RecordedSale sale()
{
    RecordedSale sale;
    sale.date = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    sale.amount = *Decimal::fromString("12.00");
    sale.customer = QStringLiteral("ada@example.com");
    sale.country = QStringLiteral("SK");
    sale.service = QStringLiteral("Tiny Studio");
    sale.provider = QStringLiteral("Stripe");
    sale.currency = QStringLiteral("EUR");
    sale.serviceID = QStringLiteral("CONN-1");
    sale.externalID = QStringLiteral("stripe:live:ch_1");
    return sale;
}

// The refund's paymentID equals the sale's externalID. Its tax is set only when one is given, so a
// refund with no tax and one with a zero tax can be told apart.
RecordedRefund refund(const char* amount, std::optional<const char*> tax, bool estimated = false)
{
    RecordedRefund refund;
    refund.id = QStringLiteral("stripe:live:refund:re_1");
    refund.paymentID = QStringLiteral("stripe:live:ch_1");
    refund.date = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
    refund.amount = *Decimal::fromString(amount);
    if (tax)
        refund.tax = *Decimal::fromString(*tax);
    refund.taxEstimated = estimated;
    refund.currency = QStringLiteral("EUR");
    refund.serviceID = QStringLiteral("CONN-1");
    refund.service = QStringLiteral("Tiny Studio");
    refund.provider = QStringLiteral("Stripe");
    return refund;
}

// Amounts must never carry a negative zero: it would print as "-€0.00".
void expectNoNegativeZero(const Decimal& value)
{
    // signBit is checked only on zero, because a zero with the sign bit set compares equal to zero
    // and would pass EXPECT_EQ.
    if (value.isZero()) {
        EXPECT_FALSE(value.signBit());
    }
}

} // namespace

TEST(RefundReceiptOrder, CarriesTheRefundAndItsSale)
{
    // Customer and country come from the sale, while the number, date and currency come from the
    // refund and the third argument.
    const Order order = ReceiptOrders::refund(refund("12.00", "2.00", true), sale(), QStringLiteral("EUR"));

    EXPECT_EQ(order.project, QStringLiteral("Tiny Studio"));
    EXPECT_EQ(order.customer, QStringLiteral("ada@example.com"));
    EXPECT_EQ(order.countryCode, QStringLiteral("SK"));
    EXPECT_EQ(order.number, QStringLiteral("stripe:live:refund:re_1"));
    EXPECT_TRUE(order.vatRate.isZero());
    EXPECT_EQ(order.date, QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(order.provider, QStringLiteral("Stripe"));
    EXPECT_EQ(order.motivation, QStringLiteral("Returned payment. Your totals are up to date."));
    EXPECT_EQ(order.currency, QStringLiteral("EUR"));
    EXPECT_TRUE(order.taxEstimated);
    EXPECT_EQ(order.batchCount, 1);
    EXPECT_EQ(order.serviceID, std::optional<QString>(QStringLiteral("CONN-1")));
    EXPECT_FALSE(order.customerIdentifier.has_value());
    EXPECT_TRUE(order.isRefund);
}

TEST(RefundReceiptOrder, AmountsTable)
{
    struct Case {
        const char* amount;
        std::optional<const char*> tax;
        const char* linePrice;
        const char* paidTotal;
        std::optional<const char*> paidTax;
    };
    // The line price is minus the amount net of tax. For 12.00 with tax 2.00 that is -(12 - 2) =
    // -10, while the paid total is -12 and the paid tax -2. With no tax, the line equals the
    // total. When the tax equals the amount, the line must be a plain 0, not -0.
    const Case cases[] = {
        { "12.00", "2.00", "-10", "-12", "-2" },
        { "12.00", std::nullopt, "-12", "-12", std::nullopt },
        { "12.00", "0", "-12", "-12", "0" },
        { "2.00", "2.00", "0", "-2", "-2" },
        { "0.01", std::nullopt, "-0.01", "-0.01", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " tax " + (c.tax ? *c.tax : "none"));
        const Order order = ReceiptOrders::refund(refund(c.amount, c.tax), sale(), QStringLiteral("EUR"));
        ASSERT_EQ(order.items.size(), 1u);
        EXPECT_EQ(order.items[0].name, QStringLiteral("Refund"));
        EXPECT_EQ(order.items[0].quantity, 1);
        EXPECT_EQ(order.items[0].unitPrice, *Decimal::fromString(c.linePrice));
        expectNoNegativeZero(order.items[0].unitPrice);
        ASSERT_TRUE(order.paidTotal.has_value());
        EXPECT_EQ(*order.paidTotal, *Decimal::fromString(c.paidTotal));
        // The paid tax is present exactly when the refund carried a tax, including a zero tax.
        ASSERT_EQ(order.paidTax.has_value(), c.paidTax.has_value());
        if (c.paidTax) {
            EXPECT_EQ(*order.paidTax, *Decimal::fromString(*c.paidTax));
            expectNoNegativeZero(*order.paidTax);
        }
    }
}

TEST(RefundReceiptOrder, CurrencyComesFromTheCallback)
{
    // The refund itself says EUR, yet the order takes "usd" unchanged, with no upper-casing.
    const Order order = ReceiptOrders::refund(refund("5", std::nullopt), sale(), QStringLiteral("usd"));
    EXPECT_EQ(order.currency, QStringLiteral("usd"));
}

TEST(ReprintOrder, KeepsTheOrderPrintedWithTheSale)
{
    RecordedSale recorded = sale();
    Order printed;
    printed.project = QStringLiteral("Printed");
    printed.number = QStringLiteral("ch_1");
    printed.items = { Order::Item { QStringLiteral("Studio Pro"), 2, Decimal(5) } };
    printed.currency = QStringLiteral("EUR");
    // With receiptOrder set, reprint returns that order, not one built from the sale's own fields.
    recorded.receiptOrder = printed;

    const Order order = ReceiptOrders::reprint(recorded);
    EXPECT_EQ(order.project, QStringLiteral("Printed"));
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].name, QStringLiteral("Studio Pro"));
    EXPECT_EQ(order.items[0].quantity, 2);
}

TEST(ReprintOrder, RebuildsFromTheRecordedFigures)
{
    RecordedSale recorded = sale();
    // Tax 2.00 out of 12.00 gives a Payment line of 10, a paid total of 12 and a paid tax of 2.
    recorded.tax = *Decimal::fromString("2.00");
    recorded.taxEstimated = true;
    Order order = ReceiptOrders::reprint(recorded);
    EXPECT_EQ(order.project, QStringLiteral("Tiny Studio"));
    EXPECT_EQ(order.number, QStringLiteral("stripe:live:ch_1"));
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].name, QStringLiteral("Payment"));
    EXPECT_EQ(order.items[0].unitPrice, Decimal(10));
    EXPECT_EQ(order.paidTotal, std::optional<Decimal>(Decimal(12)));
    EXPECT_EQ(order.paidTax, std::optional<Decimal>(Decimal(2)));
    EXPECT_TRUE(order.taxEstimated);
    EXPECT_EQ(order.motivation, QStringLiteral("Progress looks good on paper."));
    EXPECT_FALSE(order.isRefund);

    // A bare record: the fallbacks.
    RecordedSale bare;
    // With no service, id, provider, currency or tax, the project falls back to "Tillory" and the
    // currency to EUR. The line equals the whole amount, 7.
    bare.date = recorded.date;
    bare.amount = Decimal(7);
    order = ReceiptOrders::reprint(bare);
    EXPECT_EQ(order.project, QStringLiteral("Tillory"));
    EXPECT_EQ(order.number, QString());
    EXPECT_EQ(order.provider, QString());
    EXPECT_EQ(order.currency, QStringLiteral("EUR"));
    EXPECT_EQ(order.items[0].unitPrice, Decimal(7));
    EXPECT_FALSE(order.paidTax.has_value());
    EXPECT_FALSE(order.taxEstimated);
}
