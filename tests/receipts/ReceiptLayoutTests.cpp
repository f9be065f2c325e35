/*
 * Fixes the receipt layout in points and pixels: the height of each content kind under each option
 * set, the paper outline and its texture, and where every text and image lands on sale, refund,
 * summary, website-analytics, milestone and onboarding receipts. Content is built with the
 * ReceiptContent factories from the shared sample data. It is then passed to helpers that either
 * render an image or list the texts and images the painter drew, with their origins, widths, fonts
 * and colours. The checks compare those results against boxes in points. The constants cw, xr and
 * wr give the printable width and the right-hand column that most of these boxes are built from.
 */
#include "ReceiptTestSupport.h"

#include "ledger/CurrencyAmount.h"
#include "receipts/ReceiptAssets.h"

#include <gtest/gtest.h>

using namespace receipts_test;

namespace {

// Printable width in points. With the 18-point left margin used throughout, the paper is 18 + 234
// + 18 = 270 points wide, the width the outline tests use.
constexpr double cw = 234;
// The right column starts 57% of the way across, at 18 + 133.38 = 151.38. It takes the remaining
// 43%, 100.62 points, so xr + wr = 252 is the right margin.
constexpr double xr = 18 + 0.57 * cw;
constexpr double wr = 0.43 * cw;

// The parameter is a plain function pointer, so only lambdas without captures convert to it. The
// change is applied to a fresh copy of the default options.
ReceiptOptions with(void (*change)(ReceiptOptions&))
{
    ReceiptOptions options = defaultOptions();
    change(options);
    return options;
}

} // namespace

// ---- Heights ------------------------------------------------------------------

struct SaleHeightCase {
    // The display switches copied into the options, the number of sample items, and the exact
    // height expected in points.
    bool customer, product, amount;
    std::size_t items;
    double height;
};

// gtest calls this to name a failing parameter, for example "customer+products+amounts+3-items",
// instead of dumping the raw bytes of the struct.
void PrintTo(const SaleHeightCase& c, std::ostream* os)
{
    *os << (c.customer ? "customer" : "no-customer") << (c.product ? "+products" : "") << (c.amount ? "+amounts" : "")
        << "+" << c.items << "-items";
}

class SaleHeights : public ::testing::TestWithParam<SaleHeightCase> { };

TEST_P(SaleHeights, FollowTheDisplayOptions)
{
    const SaleHeightCase c = GetParam();
    ReceiptOptions options = defaultOptions();
    options.customer = c.customer;
    options.product = c.product;
    options.amount = c.amount;
    // The height is compared with EXPECT_EQ, so every band must add up to the exact value with no
    // tolerance.
    EXPECT_EQ(ReceiptContent::forOrder(sampleOrder(int(c.items))).height(options), c.height);
}

// Heights add up band by band from a 264-point base: the customer adds 56, amounts add 102, and
// products add a 52-point header plus 38 per item. Three items with products and amounts give 264
// + 52 + 114 + 102 = 532. Without products the item count changes nothing: five items give 264 +
// 56 + 102 = 422.
INSTANTIATE_TEST_SUITE_P(
    Receipts, SaleHeights,
    ::testing::Values(SaleHeightCase { false, true, true, 3, 532 }, SaleHeightCase { true, true, true, 3, 588 },
                      SaleHeightCase { false, false, true, 3, 366 }, SaleHeightCase { false, false, false, 3, 264 },
                      SaleHeightCase { true, false, false, 3, 320 }, SaleHeightCase { false, true, false, 0, 316 },
                      SaleHeightCase { true, true, false, 1, 410 }, SaleHeightCase { true, false, true, 5, 422 }));

TEST(ReceiptHeights, OtherKinds)
{
    const ReceiptOptions shown = defaultOptions();
    const ReceiptOptions privacy = with([](ReceiptOptions& o) { o.privacy = true; });
    const ReceiptOptions hidden = with([](ReceiptOptions& o) { o.amount = false; });
    const ReceiptOptions hiddenPrivate = with([](ReceiptOptions& o) {
        o.amount = false;
        o.privacy = true;
    });

    const ReceiptContent summary = ReceiptContent::forSummary(sampleSummary());
    // Privacy takes the summary from 751 down to 556. Hiding amounts takes it to 410, and once
    // amounts are hidden the privacy switch makes no further difference.
    EXPECT_EQ(summary.height(shown), 751);
    EXPECT_EQ(summary.height(privacy), 556);
    EXPECT_EQ(summary.height(hidden), 410);
    EXPECT_EQ(summary.height(hiddenPrivate), 410);

    SalesSummary website = sampleReport().summary();
    website.analytics = sampleReport();
    const ReceiptContent web = ReceiptContent::forSummary(website);
    // A summary that carries analytics is classed as a website summary. Its height ignores both
    // the amount switch and the privacy switch.
    EXPECT_EQ(web.kind(), ReceiptContent::Kind::WebsiteSummary);
    for (const ReceiptOptions& o : { shown, privacy, hidden, hiddenPrivate })
        EXPECT_EQ(web.height(o), 751);

    // A milestone receipt with amounts hidden is 412 points, and a welcome onboarding receipt is
    // 430.
    EXPECT_EQ(ReceiptContent::forMilestone(sampleMilestone()).height(hidden), 412);
    EXPECT_EQ(ReceiptContent::forOnboarding(true, false, false, std::nullopt).height(shown), 430);

    // Welcome wins over everything else the content may carry.
    ReceiptContent mixed = ReceiptContent::forOnboarding(false, true, false, std::nullopt);
    mixed.summary = sampleSummary();
    mixed.milestone = sampleMilestone();
    EXPECT_EQ(mixed.kind(), ReceiptContent::Kind::Onboarding);
    EXPECT_EQ(mixed.height(shown), 430);
}

// ---- Paper --------------------------------------------------------------------

TEST(ReceiptPaper, OutlineTeeth)
{
    // With a straight top, the outline runs from the top-left corner to the top-right corner, then
    // down the right side to the first point of the bottom teeth.
    const QPainterPath straight = ReceiptPainter::paperOutline(QSizeF(270, 264), false);
    ASSERT_GE(straight.elementCount(), 3);
    EXPECT_EQ(QPointF(straight.elementAt(0)), QPointF(0, 0));
    EXPECT_EQ(QPointF(straight.elementAt(1)), QPointF(270, 0));
    // Bottom from the right (i = 64, even: h - 3) to the left (i = 0: h - 3).
    EXPECT_EQ(QPointF(straight.elementAt(2)), QPointF(270, 261));
    // The bottom is cut into 64 teeth. Each step moves 270/64 points left and alternates between h
    // − 3 and h, so the second bottom point is (270 × 63/64, 264).
    EXPECT_EQ(QPointF(straight.elementAt(3)), QPointF(270.0 * 63 / 64, 264));

    const QPainterPath torn = ReceiptPainter::paperOutline(QSizeF(270, 264), true);
    // The path starts on the first tooth's point, so the line to it adds nothing.
    EXPECT_EQ(QPointF(torn.elementAt(0)), QPointF(0, 3));
    // A torn top uses the same 64 teeth. The first peak is at x = 270/64, y = 0, the 65th point
    // reaches the right edge at depth 3, and the path then runs down the side to 261.
    EXPECT_EQ(QPointF(torn.elementAt(1)), QPointF(270.0 / 64, 0));
    EXPECT_EQ(QPointF(torn.elementAt(64)), QPointF(270, 3));
    EXPECT_EQ(QPointF(torn.elementAt(65)), QPointF(270, 261));
}

TEST(ReceiptPaper, TornTopLeavesGapsAndStraightTopDoesNot)
{
    const ReceiptContent content = ReceiptContent::forOrder(sampleOrder());
    const ReceiptOptions options = defaultOptions();
    // Rendered at 4 pixels per point, so pixel (2, 4) is the point (0.5, 1). The last argument
    // chooses the torn top, as in the outline tests above.
    const QImage straight = render(content, options, 4, false);
    const QImage torn = render(content, options, 4, true);
    // Just right of the left corner, at y = 1: paper on a straight edge, a tooth gap on a torn one.
    EXPECT_EQ(qAlpha(straight.pixel(2, 4)), 255);
    EXPECT_EQ(qAlpha(torn.pixel(2, 4)), 0);
    // Bottom corners are torn on both.
    for (const QImage* image : { &straight, &torn })
        EXPECT_EQ(qAlpha(image->pixel(2, image->height() - 4)), 0);
}

TEST(ReceiptPaper, TextureOnlyForThermal)
{
    const ReceiptContent content = ReceiptContent::forOrder(sampleOrder());
    // A band of bare paper between the header and the merchant block.
    const QRect paper(40 * 2, 67 * 2, 180 * 2, 8 * 2);
    const auto nonWhite = [&](const QImage& image) {
        int count = 0;
        for (int y = paper.top(); y <= paper.bottom(); ++y)
            for (int x = paper.left(); x <= paper.right(); ++x)
                count += image.pixel(x, y) != qRgba(255, 255, 255, 255);
        return count;
    };
    ReceiptOptions options = defaultOptions();
    const QImage thermal = render(content, options);
    options.style = QStringLiteral("Clean");
    const QImage clean = render(content, options);
    options.style = QStringLiteral("Receipt");
    const QImage other = render(content, options);
    // The thermal style needs more than 100 off-white pixels. Clean and an unrecognised style name
    // must both leave the band exactly white.
    EXPECT_GT(nonWhite(thermal), 100);
    EXPECT_EQ(nonWhite(clean), 0);
    EXPECT_EQ(nonWhite(other), 0);

    // The same receipt renders to the same pixels, texture included.
    options.style = QStringLiteral("Thermal");
    // Exact image equality holds only if the texture comes out the same on every draw of the same
    // receipt.
    EXPECT_EQ(render(content, options), thermal);
}

TEST(ReceiptPaper, FontsFollowTheStyle)
{
    const ReceiptContent content = ReceiptContent::forOrder(sampleOrder());
    ReceiptOptions options = defaultOptions();
    // An unrecognised style such as "Fancy" gets the monospaced family, the same as "Thermal".
    // Only "Clean" switches to the proportional family.
    for (const auto& [style, family] : { std::pair { "Thermal", "JetBrains Mono" }, std::pair { "Clean", "Inter" },
                                         std::pair { "Fancy", "JetBrains Mono" } }) {
        options.style = QString::fromLatin1(style);
        const auto texts = drawnTexts(content, options);
        const auto merchant = find(texts, QStringLiteral("Merchant"));
        ASSERT_TRUE(merchant) << style;
        EXPECT_EQ(merchant->family, QString::fromLatin1(family)) << style;
    }
    // The wordmark is the same in every style: compare its pixels in two
    // styles without texture.
    options.style = QStringLiteral("Clean");
    // The crop is x 42–144 and y 28–56 in points, at the doubled pixel scale. The two styles
    // compared are untextured, because texture would make the crops differ.
    const QImage clean = render(content, options).copy(84, 56, 204, 56);
    options.style = QStringLiteral("Fancy");
    EXPECT_EQ(render(content, options).copy(84, 56, 204, 56), clean);
}

TEST(ReceiptPaper, LayoutDoesNotDependOnTheDevicesDotsPerInch)
{
    const ReceiptContent content = ReceiptContent::forSummary(sampleSummary());
    // The last argument sets the device's dots per inch. Texts, origins and widths must agree
    // within 0.3 point at 72, 96 and 144, so the layout in points does not shift with the device.
    const auto reference = drawnTexts(content, defaultOptions(), false, 72);
    for (const int dpi : { 96, 144 }) {
        const auto texts = drawnTexts(content, defaultOptions(), false, dpi);
        ASSERT_EQ(texts.size(), reference.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, reference[i].text);
            EXPECT_NEAR(texts[i].origin.x(), reference[i].origin.x(), 0.3) << texts[i].text.toStdString();
            EXPECT_NEAR(texts[i].origin.y(), reference[i].origin.y(), 0.3) << texts[i].text.toStdString();
            EXPECT_NEAR(texts[i].width, reference[i].width, 0.3) << texts[i].text.toStdString();
        }
    }
}

TEST(ReceiptPaper, HeaderAndFooter)
{
    const ReceiptOptions options = defaultOptions();
    const auto texts = drawnTexts(ReceiptContent::forOrder(sampleOrder()), options);
    // The application picture stands at (18, 30), so the wordmark starts at 42.
    const QImage image = render(ReceiptContent::forOrder(sampleOrder()), options);
    // The 18-point picture ends at x = 36. This 4.5-point strip between it and the wordmark must
    // hold no ink.
    EXPECT_EQ(inkIn(image, QRectF(37, 28, 4.5, 28)), 0);
    EXPECT_GT(inkIn(image, QRectF(42, 28, 6, 28)), 10);
    // The box is 0.57 × 234 − 8 − 24 = 101.38 points wide, so the wordmark must lay down real ink
    // across the left column.
    EXPECT_GT(inkIn(image, QRectF(42, 28, 0.57 * cw - 8 - 24, 28)), 200);
    // Tracked 0.7 points a letter tighter: "Tillory" at 18 points bold ends near x = 92.5.
    EXPECT_GT(inkIn(image, QRectF(88, 28, 4, 28)), 0);
    // No ink from x = 94 onward, so the tightened word ends before that point.
    EXPECT_EQ(inkIn(image, QRectF(94, 28, 10, 28)), 0);
    const auto images = drawnImages(ReceiptContent::forOrder(sampleOrder()), options);
    EXPECT_NE(std::find(images.begin(), images.end(), QRectF(18, 30, 18, 18)), images.end());

    // The footer sits at y2 + 2 = 194 + 52 + 114 + 102 + 2 = 464.
    const auto motivation = find(texts, QStringLiteral("Keep shipping. Keep growing."));
    const auto web = find(texts, ReceiptPainter::webAddress());
    ASSERT_TRUE(motivation && web);
    // The footer lines are 15-point rows, the motivation line at 464 and the web address 16 points
    // below it at 480.
    EXPECT_TRUE(inBox(*motivation, QRectF(18, 464, cw, 15)));
    EXPECT_TRUE(centred(*motivation, QRectF(18, 464, cw, 15)));
    EXPECT_TRUE(inBox(*web, QRectF(18, 480, cw, 15)));
    EXPECT_EQ(ReceiptPainter::webAddress(), QStringLiteral("tillory.app"));
}

// ---- Sale and refund -----------------------------------------------------------

TEST(SaleReceipt, BandsLandInTheirBoxes)
{
    const ReceiptOptions options = defaultOptions();
    const Order order = sampleOrder();
    const auto texts = drawnTexts(ReceiptContent::forOrder(order), options);
    // Each expected text comes with the box its drawn extent must fall inside, and a flag saying
    // whether it must end flush with the box's right edge.
    struct Expect {
        QString text;
        QRectF box;
        bool right;
    };
    // Rows in points: the header at 28, the merchant label at 78 with its value at 98, the country
    // label at 132 with its value at 151, and the table header at 194. The first item is at 228,
    // the third two 38-point rows later at 304, and the total at 421.
    const Expect expected[] = {
        { QStringLiteral("Payment receipt"), QRectF(xr, 28, wr, 13.6), true },
        { QStringLiteral("Merchant"), QRectF(18, 78, cw, 14.4), false },
        { QStringLiteral("Acme Studio"), QRectF(18, 98, 0.57 * cw - 8, 16), false },
        { QStringLiteral("Date & time"), QRectF(xr, 78, wr, 14.4), true },
        { QStringLiteral("Country"), QRectF(18, 132, cw, 14.4), false },
        { QStringLiteral("Slovakia"), QRectF(18, 151, 0.55 * cw, 17.6), false },
        { QStringLiteral("Status"), QRectF(xr, 132, wr, 14.4), true },
        { QStringLiteral("Product"), QRectF(18, 194, cw, 14.4), false },
        { QStringLiteral("Qty"), QRectF(18 + 0.53 * cw, 194, 30, 14.4), false },
        { QStringLiteral("Subtotal"), QRectF(18 + 0.67 * cw, 194, 0.33 * cw, 14.4), true },
        { QStringLiteral("Pro licence"), QRectF(18, 228, 0.5 * cw, 17.6), false },
        { QStringLiteral("Support plan"), QRectF(18, 304, 0.5 * cw, 17.6), false },
        { QStringLiteral("Total"), QRectF(18, 360 + 61, 65, 22.4), false },
    };
    for (const Expect& e : expected) {
        const auto drawn = find(texts, e.text);
        ASSERT_TRUE(drawn) << e.text.toStdString();
        EXPECT_TRUE(inBox(*drawn, e.box))
            << e.text.toStdString() << " at " << drawn->origin.x() << "," << drawn->origin.y();
        if (e.right) {
            EXPECT_TRUE(rightAligned(*drawn, e.box)) << e.text.toStdString();
        }
    }
    // Subtotal of 1 x 10.50 + 2 x 10.50 + 3 x 10.50 = 63, tax 12.60, total 75.60.
    const auto subtotal = find(texts, QStringLiteral("€63.00"));
    const auto tax = find(texts, QStringLiteral("€12.60"));
    const auto total = find(texts, QStringLiteral("€75.60"));
    ASSERT_TRUE(subtotal && tax && total);
    // The subtotal sits at 360 (194 + 52 + 3 × 38), the tax 20 points lower at 380, then the
    // taller total box from 417.
    EXPECT_TRUE(inBox(*subtotal, QRectF(xr, 360, wr, 16)));
    EXPECT_TRUE(inBox(*tax, QRectF(xr, 380, wr, 16)));
    EXPECT_TRUE(inBox(*total, QRectF(98, 417, cw - 80, 30.4)));
    EXPECT_TRUE(rightAligned(*total, QRectF(98, 417, cw - 80, 30.4)));
    EXPECT_EQ(total->weight, QFont::Bold);
    // The date in the current time zone, US-English digits.
    EXPECT_TRUE(find(texts, order.date.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
}

TEST(SaleReceipt, InkFollowsTheSwitches)
{
    const Order order = sampleOrder();
    ReceiptOptions options = defaultOptions();
    // The test switches the customer and provider on itself, and the ink checks below show both
    // are off in the defaults. Turning them on gives every band some ink.
    options.customer = true;
    options.provider = true;
    const QImage all = render(ReceiptContent::forOrder(order), options);
    EXPECT_GT(inkIn(all, QRectF(xr, 98, wr, 16)), 20); // date
    EXPECT_GT(inkIn(all, QRectF(18, 212, cw, 16)), 20); // customer
    // The provider mark sits 50 points in from the right edge of the 270-point paper, in a 32 ×
    // 13.333 box.
    EXPECT_GT(inkIn(all, QRectF(270 - 50, 44, 32, 13.333)), 20); // Stripe mark
    EXPECT_GT(inkIn(all, QRectF(18, 151, 0.55 * cw, 17.6)), 20); // country

    options = defaultOptions();
    options.date = false;
    options.country = false;
    options.product = false;
    options.amount = false;
    const QImage bare = render(ReceiptContent::forOrder(order), options);
    // With the date off, the right column's label and value rows, from 78 to 114, stay blank.
    EXPECT_EQ(inkIn(bare, QRectF(xr, 78, wr, 36)), 0);
    EXPECT_EQ(inkIn(bare, QRectF(18, 132, 100, 40)), 0);
    EXPECT_EQ(inkIn(bare, QRectF(270 - 50, 44, 32, 13.333)), 0);
    // The footer closes up to y = 196; nothing is printed between it and the bottom edge.
    EXPECT_GT(inkIn(bare, QRectF(18, 196, cw, 15)), 20);
    EXPECT_EQ(inkIn(bare, QRectF(18, 230, cw, 30)), 0);
    // The status pill is always there.
    EXPECT_GT(inkIn(bare, QRectF(150, 150, 102, 23)), 20);

    options.customer = true;
    const QImage withCustomer = render(ReceiptContent::forOrder(order), options);
    // Turning the customer on pushes the footer down 56 points, from 196 to 252, the same 56
    // points the customer band adds to the height.
    EXPECT_GT(inkIn(withCustomer, QRectF(18, 252, cw, 15)), 20);
}

TEST(SaleReceipt, TaxLines)
{
    const ReceiptOptions options = defaultOptions();
    struct Case {
        std::optional<Decimal> paidTotal, paidTax;
        bool estimated;
        const char* vat;
        QString firstLabel, firstValue, taxLabel, taxValue, total;
    };
    // Each case sets the paid total and tax, either of which may be absent, plus the estimated
    // flag and the VAT rate. With both paid figures the subtotal is their difference, 120 − 20 =
    // 100. With only a total, the first row shows it as the paid amount and the tax as not
    // available. With neither, the tax is the rate times the 63.00 subtotal, for example 0.19 × 63
    // = 11.97.
    const Case cases[] = {
        { dec("120"), dec("20"), false, "0.20", "Subtotal", "€100.00", "Tax", "€20.00", "€120.00" },
        { dec("120"), std::nullopt, false, "0.20", "Paid amount", "€120.00", "Tax", "Not available", "€120.00" },
        { std::nullopt, std::nullopt, false, "0.20", "Subtotal", "€63.00", "Tax 20%", "€12.60", "€75.60" },
        // The rate printed is the order's own, not a fixed 20%.
        { std::nullopt, std::nullopt, false, "0.19", "Subtotal", "€63.00", "Tax 19%", "€11.97", "€74.97" },
        { std::nullopt, std::nullopt, false, "0.05", "Subtotal", "€63.00", "Tax 5%", "€3.15", "€66.15" },
        { dec("120"), dec("20"), true, "0.20", "Subtotal", "€100.00", "Tax (estimated)", "€20.00", "€120.00" },
    };
    for (const Case& c : cases) {
        Order order = sampleOrder();
        order.paidTotal = c.paidTotal;
        order.paidTax = c.paidTax;
        order.taxEstimated = c.estimated;
        order.vatRate = dec(c.vat);
        const auto texts = drawnTexts(ReceiptContent::forOrder(order), options);
        // The first summary row: the items start at 194, the table header takes 52, and each of
        // the three items takes 38, which gives 360.
        const double y1 = 194 + 52 + 38 * 3;
        // findIn is limited to the row's box because "Subtotal" also appears in the table header,
        // where a plain find would match first.
        const auto first = findIn(texts, c.firstLabel, QRectF(18, y1, cw, 16));
        const auto taxLabel = find(texts, c.taxLabel);
        const auto taxValue = find(texts, c.taxValue);
        ASSERT_TRUE(first && taxLabel && taxValue) << c.taxLabel.toStdString();
        EXPECT_TRUE(inBox(*first, QRectF(18, y1, cw, 16)));
        EXPECT_TRUE(inBox(*taxLabel, QRectF(18, y1 + 20, cw, 16)));
        EXPECT_TRUE(inBox(*taxValue, QRectF(xr, y1 + 20, wr, 16)));
        EXPECT_TRUE(find(texts, c.firstValue)) << c.firstValue.toStdString();
        EXPECT_TRUE(find(texts, c.total)) << c.total.toStdString();
    }
    Order order = sampleOrder();
    order.vatRate = dec("0.075");
    // The rate is printed with only the decimals it needs: 0.075 gives 7.5%, and 0.20 gives 20%.
    EXPECT_EQ(ReceiptPainter::saleTaxLabel(order), QStringLiteral("Tax 7.5%"));
}

TEST(SaleReceipt, RefundsAndBursts)
{
    const ReceiptOptions options = defaultOptions();
    Order refund = sampleOrder(1);
    refund.isRefund = true;
    // A refund is given as negative paid figures. The status then reads "Refunded" in place of
    // "Succeeded".
    refund.paidTotal = dec("-49");
    refund.paidTax = dec("-8.17");
    auto texts = drawnTexts(ReceiptContent::forOrder(refund), options);
    EXPECT_TRUE(find(texts, QStringLiteral("Refund receipt")));
    EXPECT_TRUE(find(texts, QStringLiteral("Refunded")));
    EXPECT_FALSE(find(texts, QStringLiteral("Succeeded")));

    Order burst = sampleOrder(1);
    // A batch count above one turns the receipt into a group: the headline counts the sales or
    // refunds, and the country reads as several.
    burst.batchCount = 3;
    texts = drawnTexts(ReceiptContent::forOrder(burst), options);
    EXPECT_TRUE(find(texts, QStringLiteral("3 new sales")));
    EXPECT_TRUE(find(texts, QStringLiteral("Multiple countries")));
    burst.isRefund = true;
    burst.batchCount = 2;
    EXPECT_TRUE(find(drawnTexts(ReceiptContent::forOrder(burst), options), QStringLiteral("2 refunds")));

    // Country codes match in either case. An unknown code is printed as given, and an empty code
    // stays empty.
    EXPECT_EQ(ReceiptPainter::countryName(QStringLiteral("SK")), QStringLiteral("Slovakia"));
    EXPECT_EQ(ReceiptPainter::countryName(QStringLiteral("de")), QStringLiteral("Germany"));
    EXPECT_EQ(ReceiptPainter::countryName(QStringLiteral("XQ")), QStringLiteral("XQ"));
    EXPECT_EQ(ReceiptPainter::countryName(QString()), QString());
}

TEST(SaleReceipt, ProviderMark)
{
    ReceiptOptions options = defaultOptions();
    options.provider = true;
    Order order = sampleOrder();
    // Stripe with its mark available: the mark, no name.
    auto images = drawnImages(ReceiptContent::forOrder(order), options);
    // With a mark available for the provider, it is drawn at x = 270 − 50 = 220 and the name is
    // left out.
    EXPECT_NE(std::find(images.begin(), images.end(), QRectF(220, 44, 32, 13.333)), images.end());
    EXPECT_FALSE(find(drawnTexts(ReceiptContent::forOrder(order), options), QStringLiteral("Stripe")));

    order.provider = QStringLiteral("Polar");
    const auto texts = drawnTexts(ReceiptContent::forOrder(order), options);
    const auto name = find(texts, QStringLiteral("Polar"));
    ASSERT_TRUE(name);
    // A provider with no mark has its name printed in black, right-aligned in the right column's
    // row at y = 44.
    EXPECT_TRUE(inBox(*name, QRectF(xr, 44, wr, 12.8)));
    EXPECT_TRUE(rightAligned(*name, QRectF(xr, 44, wr, 12.8)));
    EXPECT_EQ(name->colour, QColor(Qt::black));
}

TEST(SaleReceipt, PrivacyMasksAmountsAndCustomer)
{
    ReceiptOptions options = defaultOptions();
    options.customer = true;
    options.privacy = true;
    Order order = sampleOrder();
    order.paidTotal = dec("120");
    order.paidTax = dec("20");
    const auto texts = drawnTexts(ReceiptContent::forOrder(order), options);
    // Privacy keeps the first letter of the e-mail's local part and the whole domain.
    EXPECT_TRUE(find(texts, QStringLiteral("j***@example.com")));
    EXPECT_FALSE(find(texts, QStringLiteral("jane@example.com")));
    int masked = 0;
    for (const DrawnText& drawn : texts) {
        // 0x20AC is the euro sign. No drawn text may contain it while privacy is on.
        EXPECT_FALSE(drawn.text.contains(QChar(0x20AC))) << drawn.text.toStdString();
        masked += drawn.text == QStringLiteral("EUR **.**");
    }
    // Three line amounts, subtotal, tax and total.
    EXPECT_EQ(masked, 6);
    // Names, quantities and the status stay readable.
    EXPECT_TRUE(find(texts, QStringLiteral("Pro licence")));
    // The quantity of the third item stays visible.
    EXPECT_TRUE(find(texts, QStringLiteral("3")));
    EXPECT_TRUE(find(texts, QStringLiteral("Succeeded")));
}

TEST(SaleReceipt, LongTextsAreTruncatedInsideTheirBoxes)
{
    Order order = sampleOrder(1);
    order.project = QStringLiteral("An Exceptionally Long Business Name Incorporated");
    order.items[0].name = QStringLiteral("A product with a very long name indeed");
    const auto texts = drawnTexts(ReceiptContent::forOrder(order), defaultOptions());
    bool sawProject = false;
    for (const DrawnText& drawn : texts) {
        if (drawn.text.startsWith(QStringLiteral("An Excep"))) {
            sawProject = true;
            EXPECT_TRUE(drawn.text.endsWith(QStringLiteral("…")));
            // The project name must end inside the left column, at 18 + 0.57 × 234 − 8 = 143.38,
            // with half a point of slack.
            EXPECT_LE(drawn.origin.x() + drawn.width, 18 + 0.57 * cw - 8 + 0.5);
        }
    }
    EXPECT_TRUE(sawProject);
}

// However many lines an order has, its receipt prints at most 100 rows: a longer
// order prints its first 99 items and a row that counts the rest, and its
// amounts still add up every item.
TEST(SaleReceipt, ALongOrderPrintsItsFirstLinesAndCountsTheRest)
{
    // The subtotal is 0.01 × (1 + 2 + … + n) over all n items. For 101 items that is 0.01 × 101 ×
    // 102 / 2 = 51.51, and for 50,000 items it is 12,500,250.00. The counting row names what is
    // left after 99 printed items: 101 − 99 = 2.
    const struct {
        int items;
        const char* more; // the last row, when it counts the rest
        const char* subtotal;
    } cases[] = {
        { 100, nullptr, "€50.50" }, // 0.01 x (1 + 2 + ... + 100)
        { 101, "+2 more items", "€51.51" },
        { 50000, "+49,901 more items", "€12,500,250.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        // Starting from zero items lets the loop set every line. Line i has quantity i at 0.01
        // each.
        Order order = sampleOrder(0);
        for (int i = 0; i < c.items; ++i)
            order.items.push_back({ QStringLiteral("Line %1").arg(i + 1), i + 1, dec("0.01") });
        const ReceiptOptions options = defaultOptions();
        const ReceiptContent content = ReceiptContent::forOrder(order);
        // 264 + 52 + 38 x 100 rows + 102
        ASSERT_EQ(content.height(options), 4218);
        const auto texts = drawnTexts(content, options);
        // The top of row 100 is 194 + 34 + 99 × 38 = 3990, and row 99 is one row higher at 3952.
        const double lastRow = 194 + 34 + 38 * 99;
        EXPECT_TRUE(findIn(texts, QStringLiteral("Line 99"), QRectF(18, lastRow - 38, 0.5 * cw, 17.6)));
        if (c.more) {
            EXPECT_TRUE(findIn(texts, QString::fromUtf8(c.more), QRectF(18, lastRow, cw, 17.6)));
            EXPECT_FALSE(find(texts, QStringLiteral("Line 100")));
        } else {
            EXPECT_TRUE(findIn(texts, QStringLiteral("Line 100"), QRectF(18, lastRow, 0.5 * cw, 17.6)));
        }
        EXPECT_FALSE(find(texts, QStringLiteral("Line 101")));
        // The subtotal follows directly after the 100 rows, at 194 + 52 + 3800 = 4046.
        EXPECT_TRUE(findIn(texts, QString::fromUtf8(c.subtotal), QRectF(xr, 194 + 52 + 3800, wr, 16)));
        // The rule under the items and the footer follow the 100 rows.
        EXPECT_TRUE(findIn(texts, order.motivation, QRectF(18, 194 + 52 + 3800 + 102 + 2, cw, 15)));
        // Fewer than 500 drawn texts, even for 50,000 items, shows that nothing is drawn for the
        // rows beyond the 100th.
        EXPECT_LT(texts.size(), 500u);
    }
}

// Names come from the payment and analytics services and may hold line breaks of
// any kind; every piece of such a name stays inside the one-line box of its field.
TEST(SaleReceipt, LineBreaksInNamesStayInTheirBoxes)
{
    // The breaks are the ASCII ones, both CR LF orders, a repeated newline, NEL (0x85), and the
    // Unicode line and paragraph separators (0x2028, 0x2029).
    const QString breaks[] = { QStringLiteral("\n"),   QStringLiteral("\r\n"), QStringLiteral("\r"),
                               QStringLiteral("\v"),   QStringLiteral("\f"),   QString(QChar(0x85)),
                               QString(QChar(0x2028)), QString(QChar(0x2029)), QStringLiteral("\n\n\n"),
                               QStringLiteral("\n\r") };
    for (const QString& lineBreak : breaks) {
        const QString name = QStringLiteral("Acme") + lineBreak + QStringLiteral("Spill");
        SCOPED_TRACE(name.toHtmlEscaped().toStdString());
        Order order = sampleOrder(1);
        order.project = name;
        order.customer = name;
        order.provider = name;
        order.items[0].name = name;
        ReceiptOptions options = defaultOptions();
        options.customer = true;
        options.provider = true;
        // Boxes for the project, the customer, the provider name, the item name, and the smaller
        // row just under the item name.
        const QRectF saleBoxes[] = { QRectF(18, 98, 0.57 * cw - 8, 16), QRectF(18, 212, cw, 16),
                                     QRectF(xr, 44, wr, 12.8), QRectF(18, 284, 0.5 * cw, 17.6),
                                     QRectF(18, 301, 0.5 * cw, 12.8) };

        SalesSummary summary = sampleSummary();
        summary.service = name;
        AnalyticsDailyReport report = sampleReport();
        report.pages[0].name = name;
        SalesSummary website = report.summary();
        website.analytics = report;

        const struct {
            std::vector<DrawnText> texts;
            std::vector<QRectF> boxes;
        } receipts[] = {
            { drawnTexts(ReceiptContent::forOrder(order), options), { std::begin(saleBoxes), std::end(saleBoxes) } },
            { drawnTexts(ReceiptContent::forSummary(summary), defaultOptions()), { QRectF(18, 98, xr - 26, 16) } },
            { drawnTexts(ReceiptContent::forSummary(website), defaultOptions()), { QRectF(18, 455, cw - 58, 13.6) } },
        };
        // A name may be drawn as several pieces. Every piece that holds either half of the name
        // must sit inside one of that receipt's boxes, and at least one piece must be drawn.
        for (const auto& receipt : receipts) {
            int pieces = 0;
            for (const DrawnText& drawn : receipt.texts) {
                if (!drawn.text.contains(QStringLiteral("Spill")) && !drawn.text.contains(QStringLiteral("Acme")))
                    continue;
                ++pieces;
                const bool inside = std::any_of(receipt.boxes.begin(), receipt.boxes.end(),
                                                [&](const QRectF& box) { return inBox(drawn, box); });
                EXPECT_TRUE(inside) << drawn.text.toStdString() << " at " << drawn.origin.x() << ","
                                    << drawn.origin.y();
            }
            EXPECT_GT(pieces, 0);
        }
    }
}

// ---- Summary ---------------------------------------------------------------------

TEST(SummaryReceipt, FiguresBadgesAndBreakdown)
{
    const ReceiptOptions options = defaultOptions();
    SalesSummary s = sampleSummary();
    const auto texts = drawnTexts(ReceiptContent::forSummary(s), options);
    const auto sales = find(texts, QStringLiteral("1,234"));
    ASSERT_TRUE(sales);
    // The sales count is printed with a thousands separator in the large figure box from y = 155.
    EXPECT_TRUE(inBox(*sales, QRectF(18, 155, cw - 100, 32)));
    EXPECT_TRUE(find(texts, QStringLiteral("Daily summary")));
    EXPECT_TRUE(find(texts, QStringLiteral("€6,958.40")));
    // 6958.40 / 1234, in the currency's two places.
    EXPECT_TRUE(find(texts, QStringLiteral("€5.64")));
    const auto down = find(texts, QStringLiteral("\u2193 8%"));
    ASSERT_TRUE(down);
    // Growth badges stand in a column 105 points in from the right edge. This badge's row starts
    // at 214.
    EXPECT_TRUE(inBox(*down, QRectF(270 - 105, 205 + 9, 80, 17.6)));
    EXPECT_TRUE(find(texts, QStringLiteral("\u2191 12%")));
    EXPECT_TRUE(find(texts, QStringLiteral("\u2191 23%")));
    EXPECT_TRUE(find(texts, QStringLiteral("vs. yesterday")));
    const auto paid = find(texts, QStringLiteral("€8,512.00"));
    ASSERT_TRUE(paid);
    EXPECT_TRUE(inBox(*paid, QRectF(xr, 429, wr, 12.8)));
    EXPECT_TRUE(find(texts, QStringLiteral("Revenue excludes tax and refunds \u00B7 before fees")));
    EXPECT_TRUE(find(texts, QStringLiteral("Sales \u00B7 last 24 hours")));
    // The footer falls back to the filler order's motivation line.
    const QStringList& lines = BuilderMessages::all();
    bool footer = false;
    for (const DrawnText& drawn : texts)
        footer = footer || (lines.contains(drawn.text) && inBox(drawn, QRectF(18, 678, cw, 15)));
    EXPECT_TRUE(footer);

    // With tax unknown, the revenue label and the notes switch to net-receipts wording.
    s.taxUnknown = true;
    const auto unknown = drawnTexts(ReceiptContent::forSummary(s), options);
    EXPECT_TRUE(find(unknown, QStringLiteral("Net receipts")));
    EXPECT_TRUE(find(unknown, QStringLiteral("Not fully available")));
    EXPECT_TRUE(find(unknown, QStringLiteral("Some tax data unavailable \u00B7 net receipts")));

    // Without a gross paid figure, the summary is marked as showing demo figures.
    s.grossPaid.reset();
    const auto demo = drawnTexts(ReceiptContent::forSummary(s), options);
    const auto note = find(demo, QStringLiteral("Demo figures"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(inBox(*note, QRectF(18, 449, cw, 12.8)));
}

TEST(SummaryReceipt, HiddenAmountsAndPrivacy)
{
    SalesSummary s = sampleSummary();
    ReceiptOptions options = defaultOptions();
    options.amount = false;
    auto texts = drawnTexts(ReceiptContent::forSummary(s), options);
    const auto users = find(texts, QStringLiteral("New users"));
    const auto note = find(texts, QStringLiteral("Sales and customers"));
    ASSERT_TRUE(users && note);
    EXPECT_TRUE(inBox(*users, QRectF(18, 205, cw, 16)));
    EXPECT_TRUE(inBox(*note, QRectF(18, 302, cw, 14.4)));
    EXPECT_FALSE(find(texts, QStringLiteral("Average sale")));
    EXPECT_FALSE(find(texts, QStringLiteral("Sales \u00B7 last 24 hours"))); // no chart
    const QImage hidden = render(ReceiptContent::forSummary(s), options);
    // The band above the footer holds no ink, so the chart that is left out leaves no trace.
    EXPECT_EQ(inkIn(hidden, QRectF(18, 320, cw, 14)), 0);
    EXPECT_GT(inkIn(hidden, QRectF(18, 337, cw, 15)), 20); // footer at 410 - 73

    options.amount = true;
    options.privacy = true;
    texts = drawnTexts(ReceiptContent::forSummary(s), options);
    EXPECT_TRUE(find(texts, QStringLiteral("Amounts hidden \u00B7 Privacy mode")));
    int masked = 0, badges = 0;
    for (const DrawnText& drawn : texts) {
        masked += drawn.text == QStringLiteral("EUR **.**");
        badges += drawn.text.startsWith(QStringLiteral("\u2191")) || drawn.text.startsWith(QStringLiteral("\u2193"));
        EXPECT_FALSE(drawn.text.contains(QChar(0x20AC)));
    }
    // Only the two money figures are masked. The two badges that remain belong to the other
    // figures.
    EXPECT_EQ(masked, 2);
    EXPECT_EQ(badges, 2); // none on revenue and average
    const QImage privacy = render(ReceiptContent::forSummary(s), options);
    // The badge column beside the money rows, from y = 207, is blank, while the column from y =
    // 134 still carries ink.
    EXPECT_EQ(inkIn(privacy, QRectF(270 - 113, 205 + 2, 95, 43)), 0);
    EXPECT_GT(inkIn(privacy, QRectF(270 - 113, 132 + 2, 95, 43)), 10);
    EXPECT_GT(inkIn(privacy, QRectF(18, 483, cw, 15)), 20); // footer at 556 - 73
}

TEST(SummaryReceipt, ShortGrowthListCountsMissingEntriesAsZero)
{
    SalesSummary s = sampleSummary();
    s.growth = { -12 };
    // Entry i of the list is read for badge i, and a missing entry counts as 0, printed with an up
    // arrow.
    EXPECT_EQ(ReceiptPainter::growthBadgeText(s.growth, 0), QStringLiteral("\u2193 12%"));
    EXPECT_EQ(ReceiptPainter::growthBadgeText(s.growth, 1), QStringLiteral("\u2191 0%"));
    EXPECT_EQ(ReceiptPainter::growthBadgeText({}, 3), QStringLiteral("\u2191 0%"));
    const auto texts = drawnTexts(ReceiptContent::forSummary(s), defaultOptions());
    int zeros = 0;
    for (const DrawnText& drawn : texts)
        zeros += drawn.text == QStringLiteral("\u2191 0%");
    // With a single growth entry, every later badge reads ↑ 0%, three of them on this receipt.
    EXPECT_EQ(zeros, 3);
}

TEST(SummaryReceipt, ChartScale)
{
    using ReceiptPainter::chartLabel;
    using ReceiptPainter::chartScale;
    // An empty or all-zero series gets a 0..1 scale, so the range is never zero.
    for (const std::vector<double>& flat : { std::vector<double> {}, std::vector<double> { 0, 0, 0 } }) {
        const auto scale = chartScale(flat);
        EXPECT_EQ(scale.top, 1);
        EXPECT_EQ(scale.bottom, 0);
        EXPECT_EQ(scale.range, 1);
    }
    const auto scale = chartScale({ 10, 120, 60 });
    // The top is rounded up above the maximum: 120 gives 150, a 0..150 scale in four steps of
    // 37.5.
    EXPECT_EQ(scale.top, 150);
    EXPECT_EQ(scale.bottom, 0);
    QStringList labels;
    for (int j = 0; j <= 4; ++j)
        labels << chartLabel(scale, j);
    // 0, 37.5, 75, 112.5 and 150 in "%.0f".
    EXPECT_EQ(labels, (QStringList { "0", "38", "75", "112", "150" }));

    // Values in the thousands are labelled with K. 4100 rounds the top up to 5000, and the first
    // step, 1250, prints as 1K.
    const auto thousands = chartScale({ 2000, 4100 });
    EXPECT_EQ(thousands.top, 5000);
    EXPECT_EQ(chartLabel(thousands, 4), QStringLiteral("5K"));
    EXPECT_EQ(chartLabel(thousands, 1), QStringLiteral("1K"));

    // A negative value pulls the bottom below zero. −40 gives −50 while the top stays at 150, a
    // range of 200.
    const auto negative = chartScale({ -40, 100 });
    EXPECT_EQ(negative.bottom, -50);
    EXPECT_EQ(negative.top, 150);
    EXPECT_EQ(chartLabel(negative, 0), QStringLiteral("-50"));
}

TEST(SummaryReceipt, ChartLabelsAndBars)
{
    SalesSummary s = sampleSummary(SummaryPeriod::monthly);
    // Twenty-eight values for a monthly summary: the day labels run up to 28, so 22 appears and 29
    // does not.
    s.chartValues = std::vector<double>(28, 100.0);
    auto texts = drawnTexts(ReceiptContent::forSummary(s), defaultOptions());
    EXPECT_TRUE(find(texts, QStringLiteral("22")));
    EXPECT_FALSE(find(texts, QStringLiteral("29")));
    EXPECT_TRUE(find(texts, QStringLiteral("Daily sales \u00B7 this month")));
    const auto label = find(texts, QStringLiteral("150")); // top of a 0..150 scale
    ASSERT_TRUE(label);
    // The top label sits at the plot bottom (642) minus the plot height (98), and 5 points higher,
    // right-aligned in a 29-point column from x = 8.
    EXPECT_TRUE(inBox(*label, QRectF(8, 642 - 98 - 5, 29, 11.2)));
    EXPECT_TRUE(rightAligned(*label, QRectF(8, 642 - 98 - 5, 29, 11.2)));

    // A negative bar grows down from a zero line above the plot's bottom.
    s = sampleSummary(SummaryPeriod::weekly);
    s.chartValues = std::vector<double> { 100, 100, 100, 100, 100, 100, -45 };
    const QImage image = render(ReceiptContent::forSummary(s), defaultOptions());
    // Scale -50 .. 150: zero at 642 - 50/200 * 98 = 617.5. Last bar (dark) spans 617.5 .. 639.5.
    const double slot = 206.0 / 7;
    const double lastX = 42 + 6 * slot + 2;
    EXPECT_GT(inkIn(image, QRectF(lastX + 2, 625, slot - 8, 10)), 50);
    // The band from 600 to 610 lies above the zero line at 617.5, where a negative bar has no dark
    // ink.
    EXPECT_EQ(inkIn(image, QRectF(lastX + 2, 600, slot - 8, 10), 2, 100), 0);
    // A positive bar in light grey stands above the zero line.
    const QRgb bar = image.pixel(int((42 + 2 + slot / 2) * 2), 600 * 2);
    EXPECT_NEAR(qGray(bar), 168, 6);
    EXPECT_TRUE(find(drawnTexts(ReceiptContent::forSummary(s), defaultOptions()), QStringLiteral("Sun")));
}

// ---- Website summary ---------------------------------------------------------------

TEST(WebsiteReceipt, ChangeTexts)
{
    AnalyticsDailyReport r = sampleReport();
    using ReceiptPainter::analyticsChangeText;
    // Each index compares one figure of the report with its previous value. Counts are shown as
    // percentages and the engagement rate as percentage points (pp).
    EXPECT_EQ(analyticsChangeText(r, 0), QStringLiteral("\u2191 50%"));
    EXPECT_EQ(analyticsChangeText(r, 1), QStringLiteral("\u2193 1%"));
    EXPECT_EQ(analyticsChangeText(r, 2), QStringLiteral("\u2191 0%"));
    EXPECT_EQ(analyticsChangeText(r, 3), QStringLiteral("\u2191 5.0 pp"));
    r.users = 80;
    EXPECT_EQ(analyticsChangeText(r, 0), QStringLiteral("\u2193 20%"));
    r.previous = { 0 };
    r.users = 5;
    // A zero previous value gives "New" when the current value is positive and an em dash when
    // both are zero. A missing previous entry also reads "New".
    EXPECT_EQ(analyticsChangeText(r, 0), QStringLiteral("New"));
    r.users = 0;
    EXPECT_EQ(analyticsChangeText(r, 0), QStringLiteral("\u2014"));
    r.previous.clear();
    EXPECT_EQ(analyticsChangeText(r, 1), QStringLiteral("New"));
    r.engagementRate = 0.25;
    // With the previous list emptied, an engagement rate of 0.25 shows as 25.0 points up.
    EXPECT_EQ(analyticsChangeText(r, 3), QStringLiteral("\u2191 25.0 pp"));
}

TEST(WebsiteReceipt, Layout)
{
    const AnalyticsDailyReport report = sampleReport();
    SalesSummary s = report.summary();
    s.analytics = report;
    ReceiptOptions options = defaultOptions();
    options.amount = false; // ignored by this receipt
    auto texts = drawnTexts(ReceiptContent::forSummary(s), options);
    const auto page = find(texts, QStringLiteral("/pricing"));
    const auto channel = find(texts, QStringLiteral("Referral"));
    ASSERT_TRUE(page && channel);
    EXPECT_TRUE(inBox(*page, QRectF(18, 475, cw - 58, 13.6)));
    EXPECT_TRUE(inBox(*channel, QRectF(18, 596, cw - 58, 13.6)));
    const auto views = find(texts, QStringLiteral("2,100"));
    ASSERT_TRUE(views);
    // View counts are right-aligned in a 56-point column from x = 196, which ends at the right
    // margin, 252.
    EXPECT_TRUE(rightAligned(*views, QRectF(196, 455, 56, 13.6)));
    EXPECT_TRUE(find(texts, QStringLiteral("55.0%")));
    EXPECT_TRUE(find(texts, QStringLiteral("vs prior day")));
    // The partial-day footnote is printed only when the report's day is today.
    EXPECT_FALSE(find(texts, QStringLiteral("* Partial today vs full yesterday")));
    EXPECT_TRUE(find(texts, QStringLiteral("GA4 data can take 24\u201348h to settle")));
    // Fetched 07:05 UTC in July is 09:05 in Paris.
    EXPECT_TRUE(find(texts, QStringLiteral("Europe/Paris \u00B7 fetched 15.07.2026 09:05")));
    EXPECT_TRUE(find(texts, QStringLiteral("Your website. A little progress.")));
    EXPECT_TRUE(find(texts, QStringLiteral("14.07.2026")));

    // Setting the day to "Today" turns on the "so far" date, the starred comparison and its
    // footnote.
    s.analytics->day = QStringLiteral("Today");
    options.privacy = true;
    texts = drawnTexts(ReceiptContent::forSummary(s), options);
    EXPECT_TRUE(find(texts, QStringLiteral("15.07.2026 \u00B7 so far")));
    EXPECT_TRUE(find(texts, QStringLiteral("vs yesterday*")));
    const auto footnote = find(texts, QStringLiteral("* Partial today vs full yesterday"));
    ASSERT_TRUE(footnote);
    EXPECT_TRUE(inBox(*footnote, QRectF(18, 662, cw, 11.9)));
    EXPECT_TRUE(find(texts, QStringLiteral("Page paths hidden \u00B7 Privacy mode")));
    // Privacy hides the page paths but keeps the channel names and their counts.
    EXPECT_FALSE(find(texts, QStringLiteral("/pricing")));
    EXPECT_TRUE(find(texts, QStringLiteral("Referral")));
    EXPECT_TRUE(find(texts, QStringLiteral("150")));

    s.analytics->pages.clear();
    s.analytics->channels.clear();
    options.privacy = false;
    texts = drawnTexts(ReceiptContent::forSummary(s), options);
    // When the lists are empty, a placeholder line is printed in place of each one.
    EXPECT_TRUE(find(texts, QStringLiteral("No page views for this domain")));
    EXPECT_TRUE(find(texts, QStringLiteral("No sessions for this domain")));
}

// ---- Milestone ---------------------------------------------------------------------

TEST(MilestoneReceipt, TitleAndLines)
{
    ReceiptOptions options = defaultOptions();
    const MilestoneReceipt earned = sampleMilestone(QStringLiteral("\u20AC1K EARNED"));
    EXPECT_EQ(ReceiptPainter::milestoneTitle(earned, options), QStringLiteral("\u20AC1K EARNED"));
    auto texts = drawnTexts(ReceiptContent::forMilestone(earned), options);
    const auto revenue = find(texts, QStringLiteral("€49.00"));
    ASSERT_TRUE(revenue);
    // The revenue figure is centred across the 234-point content width, under the sales line.
    EXPECT_TRUE(centred(*revenue, QRectF(18, 280, 234, 48.6)));
    const auto sales = find(texts, QStringLiteral("1 sales"));
    ASSERT_TRUE(sales);
    EXPECT_TRUE(inBox(*sales, QRectF(18, 255, 234, 35.1)));
    EXPECT_TRUE(find(texts, QStringLiteral("Small moments. Real progress.")));

    options.privacy = true;
    texts = drawnTexts(ReceiptContent::forMilestone(earned), options);
    // Privacy swaps a title that shows an amount for a generic one, and the amount itself is
    // masked.
    EXPECT_TRUE(find(texts, QStringLiteral("REVENUE MILESTONE")));
    EXPECT_TRUE(find(texts, QStringLiteral("EUR **.**")));
    options.privacy = false;
    options.amount = false;
    options.date = false;
    texts = drawnTexts(ReceiptContent::forMilestone(earned), options);
    // Hiding amounts also swaps the title, and then no amount is drawn at all, masked or not.
    EXPECT_TRUE(find(texts, QStringLiteral("REVENUE MILESTONE")));
    EXPECT_FALSE(find(texts, QStringLiteral("€49.00")));
    EXPECT_FALSE(find(texts, QStringLiteral("EUR **.**")));
    // Nothing is drawn in the 312–334 band where the revenue figure sat.
    for (const DrawnText& drawn : texts)
        EXPECT_FALSE(drawn.origin.y() > 312 && drawn.origin.y() < 334) << drawn.text.toStdString();
    // Other titles are never replaced.
    options.privacy = true;
    EXPECT_EQ(ReceiptPainter::milestoneTitle(sampleMilestone(QStringLiteral("BEST DAY")), options),
              QStringLiteral("BEST DAY"));
}

// The title is 22 points, or 16 from 19 characters on, as long as it fits on one
// line of the 234-point box; a title that would wrap is set smaller until it
// fits, never below 16, so it keeps clear of the detail line under it.
TEST(MilestoneReceipt, TitleSizeKeepsTheTitleOnOneLine)
{
    // The same recording device is passed to milestoneTitleSize for measuring, so its result can
    // be compared with the size actually drawn.
    const RecordingDevice device;
    const struct {
        const char* title;
        double thermal, clean; // 0: smaller than the title's own size, and at least 16
    } cases[] = {
        { "BEST DAY", 22, 22 },
        { "10 COUNTRIES", 22, 22 },
        { "REVENUE MILESTONE", 22, 0 },
        { "AAAAAAAAAAAAAAAAA", 22, 0 },
        { "AAAAAAAAAAAAAAAAAA", 0, 0 },
        { "FIRST INTERNATIONAL SALE", 16, 16 },
        { "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 16, 16 },
    };
    for (const auto& c : cases) {
        for (const char* style : { "Thermal", "Clean" }) {
            const QString title = QString::fromUtf8(c.title);
            SCOPED_TRACE(std::string(c.title) + " " + style);
            ReceiptOptions options = defaultOptions();
            options.style = QString::fromLatin1(style);
            std::vector<DrawnText> lines;
            for (const DrawnText& drawn : drawnTexts(ReceiptContent::forMilestone(sampleMilestone(title)), options)) {
                // Title lines are the texts larger than 12 points drawn between y = 168 and 213,
                // the band under the artwork.
                if (drawn.origin.y() > 168 && drawn.origin.y() < 213 && drawn.size > 12)
                    lines.push_back(drawn);
            }
            ASSERT_FALSE(lines.empty());
            const double expected = style == std::string("Thermal") ? c.thermal : c.clean;
            const double size = lines.front().size;
            if (expected > 0) {
                EXPECT_NEAR(size, expected, 0.01);
            } else {
                // In a case without a fixed size, the size must fall below the title's starting
                // size (16 from 19 characters on, otherwise 22) and must not go under 16.
                EXPECT_LT(size, title.size() >= 19 ? 16 : 22);
                EXPECT_GE(size, 16);
            }
            // One line, unless even 16 points is too wide for it.
            if (size > 16) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines.front().text.toStdString(), title.toStdString());
                // A title line is 2.7 times its size tall, for example 59.4 points at 22.
                EXPECT_TRUE(centred(lines.front(), QRectF(18, 168, 234, 2.7 * size)));
            }
            // The direct call must return exactly the size the drawn title used.
            EXPECT_DOUBLE_EQ(ReceiptPainter::milestoneTitleSize(title, options.style, 234, &device), size);
        }
    }
}

TEST(MilestoneReceipt, Artwork)
{
    const auto images = drawnImages(ReceiptContent::forMilestone(sampleMilestone(QStringLiteral("BEST WEEK"))),
                                    defaultOptions());
    // The 72-point artwork is centred on the 270-point paper: (270 − 72) / 2 = 99.
    EXPECT_NE(std::find(images.begin(), images.end(), QRectF(99, 86, 72, 72)), images.end());
    const QImage image = render(ReceiptContent::forMilestone(sampleMilestone()), defaultOptions());
    EXPECT_GT(inkIn(image, QRectF(99, 86, 72, 72)), 200);
}

// ---- Welcome and empty state ----------------------------------------------------------

struct OnboardingCase {
    // The inputs to forOnboarding, followed by the five texts each state must print.
    bool welcome, connected, syncing;
    std::optional<QString> error;
    const char* state;
    const char* headline;
    const char* body;
    const char* note;
    const char* button;
};

void PrintTo(const OnboardingCase& c, std::ostream* os)
{
    *os << c.state << (c.connected ? " connected" : "");
}

class OnboardingStates : public ::testing::TestWithParam<OnboardingCase> { };

TEST_P(OnboardingStates, PrintTheirTexts)
{
    const OnboardingCase c = GetParam();
    const auto texts = drawnTexts(ReceiptContent::forOnboarding(c.welcome, c.connected, c.syncing, c.error),
                                  defaultOptions());
    const auto state = find(texts, QString::fromUtf8(c.state));
    const auto headline = find(texts, QString::fromUtf8(c.headline));
    const auto body = find(texts, QString::fromUtf8(c.body));
    const auto note = find(texts, QString::fromUtf8(c.note));
    const auto button = find(texts, QString::fromUtf8(c.button));
    ASSERT_TRUE(state && headline && body && note && button);
    EXPECT_TRUE(inBox(*state, QRectF(18, 55, cw, 28)));
    EXPECT_TRUE(centred(*headline, QRectF(18, 203, cw, 45)));
    EXPECT_TRUE(inBox(*body, QRectF(18, 253, cw, 42)));
    EXPECT_TRUE(inBox(*note, QRectF(18, 302, cw, 28)));
    EXPECT_TRUE(inBox(*button, QRectF(18, 333, cw, 18)));
    // The button label is white on the dark plate and stays monospaced in every style.
    EXPECT_EQ(button->colour, QColor(Qt::white));
    EXPECT_EQ(button->family, QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(find(texts, QStringLiteral("Make something people love. Repeat.")));
}

// Welcome wins even when a source is connected. An error that is present but empty still counts as
// a connection issue and comes ahead of syncing, which in turn comes ahead of "no payments yet".
INSTANTIATE_TEST_SUITE_P(
    Receipts, OnboardingStates,
    ::testing::Values(
        OnboardingCase { true, false, false, std::nullopt, "WELCOME", "KEEP YOUR LITTLE WINS.",
                         "Connect Stripe, Dodo Payments or Polar", "No sales yet. No rush.", "Connect your service →" },
        OnboardingCase { false, false, false, std::nullopt, "GET CONNECTED", "NO SOURCES CONNECTED.",
                         "to print your latest sale.", "No sales yet. No rush.", "Connect your service →" },
        OnboardingCase { true, true, false, std::nullopt, "WELCOME", "KEEP YOUR LITTLE WINS.",
                         "No payments in your synced data yet.", "No sales yet. No rush.", "Connection settings →" },
        OnboardingCase { false, false, true, QString(), "CONNECTION ISSUE", "CHECK YOUR CONNECTION.",
                         "Open connection settings to reconnect", "Your saved sales remain safe.",
                         "Connect your service →" },
        OnboardingCase { false, true, true, std::nullopt, "SYNC IN PROGRESS", "SYNCING YOUR SALES.",
                         "Try again once syncing finishes.", "You can keep working.", "Connection settings →" },
        OnboardingCase { false, true, false, std::nullopt, "NO PAYMENTS YET", "NO RECEIPT TO PRINT YET.",
                         "Your next sale will appear here.", "No sales yet. No rush.", "Connection settings →" }));

TEST(OnboardingReceipt, PictureAndPlate)
{
    const auto content = ReceiptContent::forOnboarding(true, false, false, std::nullopt);
    const auto images = drawnImages(content, defaultOptions());
    // The 96-point picture is centred too: (270 − 96) / 2 = 87.
    EXPECT_NE(std::find(images.begin(), images.end(), QRectF(87, 92, 96, 96)), images.end());
    const QImage image = render(content, defaultOptions());
    EXPECT_GT(inkIn(image, QRectF(87, 92, 96, 96)), 1000);
    // The plate is solid ink around its label.
    EXPECT_LT(qGray(image.pixel(22 * 2, 328 * 2)), 40);
    // Clean style: everything proportional except the button label.
    ReceiptOptions clean = defaultOptions();
    clean.style = QStringLiteral("Clean");
    const auto texts = drawnTexts(content, clean);
    // The state line switches to the proportional family in the Clean style, while the button
    // label keeps the monospaced one.
    EXPECT_EQ(find(texts, QStringLiteral("WELCOME"))->family, QStringLiteral("Inter"));
    EXPECT_EQ(find(texts, QStringLiteral("Connect your service →"))->family, QStringLiteral("JetBrains Mono"));
}
