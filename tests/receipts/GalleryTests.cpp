/*
 * Builds a fixed list of sample receipts: orders, a refund, a batched sale, each summary period,
 * website analytics, milestones and onboarding states. Two tests use it. The first lays out each
 * sample in both styles, with and without privacy, collects the text boxes the renderer reports,
 * and checks that each lies on the paper and overlaps no other. The second runs only when the
 * gallery folder variable is set. It renders each sample in both styles on a grey margin, saves
 * them as PNGs, and adds one four-times share image.
 */
#include "ReceiptTestSupport.h"

#include "receipts/ReceiptFonts.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace receipts_test;

// Every kind of receipt in both styles: written as PNGs into the folder named by
// TILLORY_GALLERY_DIR (`make gallery`) for people to look at, and checked for
// text that runs into other text or off the paper.
namespace {

// name becomes the PNG file name stem and the failure trace label. tornTop asks the renderer for a
// torn top edge.
struct Sample {
    QString name;
    ReceiptContent content;
    ReceiptOptions options;
    bool tornTop = false;
};

// Option sets build on each other: everything adds customer and provider to the defaults, privacy
// adds privacy on top of everything, and hidden turns off amounts only.
std::vector<Sample> samples()
{
    std::vector<Sample> list;
    const ReceiptOptions standard = defaultOptions();
    ReceiptOptions everything = standard;
    everything.customer = true;
    everything.provider = true;
    ReceiptOptions privacy = everything;
    privacy.privacy = true;
    ReceiptOptions hidden = standard;
    hidden.amount = false;

    Order sale = sampleOrder(2);
    // Paid total 60.00 includes 10.00 tax.
    sale.paidTotal = dec("60.00");
    sale.paidTax = dec("10.00");
    list.push_back({ "sale", ReceiptContent::forOrder(sale), standard });
    // The only sample drawn with a torn top.
    list.push_back({ "sale-all-fields", ReceiptContent::forOrder(sale), everything, true });
    list.push_back({ "sale-privacy", ReceiptContent::forOrder(sale), privacy });
    Order demo = sampleOrder(1);
    // Sets a VAT rate of 0.19 on a one-item order.
    demo.vatRate = dec("0.19");
    demo.provider = QStringLiteral("Dodo Payments");
    list.push_back({ "sale-estimated-vat", ReceiptContent::forOrder(demo), everything });
    ReceiptOptions bare = standard;
    bare.product = bare.amount = false;
    list.push_back({ "sale-minimal", ReceiptContent::forOrder(sale), bare });

    Order refund = sampleOrder(0);
    refund.isRefund = true;
    // The figures are signed negative and add up: -41.67 net plus -8.33 tax gives -50.00.
    refund.items.push_back({ QStringLiteral("Refund"), 1, dec("-41.67") });
    refund.paidTotal = dec("-50.00");
    refund.paidTax = dec("-8.33");
    refund.motivation = QStringLiteral("Returned payment. Your totals are up to date.");
    list.push_back({ "refund", ReceiptContent::forOrder(refund), standard });

    Order burst = sampleOrder(0);
    // Three sales in one receipt: 147.00 net plus 29.40 tax gives 176.40. The country code is
    // cleared, so no single country is shown.
    burst.batchCount = 3;
    burst.customer = QStringLiteral("3 customers");
    burst.countryCode.clear();
    burst.items.push_back({ QStringLiteral("3 new sales"), 1, dec("147.00") });
    burst.paidTotal = dec("176.40");
    burst.paidTax = dec("29.40");
    burst.motivation = QStringLiteral("A little wave of progress.");
    list.push_back({ "sale-burst", ReceiptContent::forOrder(burst), standard });

    // One sample per summary period, named from its lowercased raw value.
    for (const SummaryPeriod period : SummaryPeriods::all)
        list.push_back({ "summary-" + SummaryPeriods::rawValue(period).toLower(),
                         ReceiptContent::forSummary(sampleSummary(period)), everything });
    SalesSummary demoSummary = SalesSummary::dummy(SummaryPeriod::weekly);
    list.push_back({ "summary-demo", ReceiptContent::forSummary(demoSummary), standard });
    list.push_back({ "summary-privacy", ReceiptContent::forSummary(sampleSummary()), privacy });
    list.push_back({ "summary-amounts-hidden", ReceiptContent::forSummary(sampleSummary()), hidden });

    AnalyticsDailyReport report = sampleReport();
    SalesSummary website = report.summary();
    website.analytics = report;
    list.push_back({ "website", ReceiptContent::forSummary(website), standard });
    // The second website sample changes only the day label and the quality note, and is shown with
    // privacy.
    website.analytics->day = QStringLiteral("Today");
    website.analytics->qualityNote = QStringLiteral("Thresholding applied to small counts");
    list.push_back({ "website-today-privacy", ReceiptContent::forSummary(website), privacy });

    const std::pair<const char*, const char*> milestones[] = {
        { "FIRST SALE", "Your very first sale. The start of something." },
        { "10 SALES", "Ten customers chose what you built." },
        { "100 SALES", "A hundred sales. This is real." },
        { "\u20AC1K EARNED", "Your first thousand in revenue." },
        { "FIRST INTERNATIONAL SALE", "Your work crossed a border." },
        { "10 COUNTRIES", "Customers in ten countries." },
        { "BEST DAY", "Your best day so far." },
        { "BEST WEEK", "Your best week so far." },
    };
    // Each milestone gets the same sales and revenue and is named by its artwork id, so titles
    // with the same artwork would share a file name.
    for (const auto& [title, detail] : milestones) {
        MilestoneReceipt m = sampleMilestone(QString::fromUtf8(title));
        m.detail = QString::fromUtf8(detail);
        m.sales = 10;
        m.revenue = dec("1049.50");
        list.push_back({ "milestone-" + m.artworkID(), ReceiptContent::forMilestone(m), standard });
    }
    list.push_back({ "milestone-1k-earned-privacy",
                     ReceiptContent::forMilestone(sampleMilestone(QStringLiteral("\u20AC1K EARNED"))), privacy });

    // Five onboarding states that differ only in the three flags and the optional error text.
    list.push_back({ "welcome", ReceiptContent::forOnboarding(true, false, false, std::nullopt), standard });
    list.push_back(
        { "empty-get-connected", ReceiptContent::forOnboarding(false, false, false, std::nullopt), standard });
    list.push_back({ "empty-connected", ReceiptContent::forOnboarding(false, true, false, std::nullopt), standard });
    list.push_back({ "empty-syncing", ReceiptContent::forOnboarding(false, true, true, std::nullopt), standard });
    list.push_back(
        { "empty-error", ReceiptContent::forOnboarding(false, true, false, QStringLiteral("Key revoked")), standard });
    return list;
}

QImage onBackdrop(const QImage& paper, double scale)
{
    // The margin scales with the render: at scale 2 it is 32 px, so the sheet is 64 px wider and
    // taller than the paper.
    const int margin = int(16 * scale);
    QImage sheet(paper.width() + 2 * margin, paper.height() + 2 * margin, QImage::Format_RGB32);
    sheet.fill(QColor(206, 208, 212));
    QPainter painter(&sheet);
    painter.drawImage(QPoint(margin, margin), paper);
    return sheet;
}

// Two pieces of text that share more than a sliver: pieces of one line abut.
bool overlap(const QRectF& a, const QRectF& b)
{
    const QRectF common = a.intersected(b);
    // Both sides must exceed 0.05. Boxes spanning 0..10 and 10..20 share only the edge x=10, so
    // the width is 0 and they do not count as overlapping.
    return common.width() > 0.05 && common.height() > 0.05;
}

QString describe(const DrawnText& drawn)
{
    const QRectF& r = drawn.box;
    // Text is cut to 40 characters and coordinates are shown to one decimal, enough to find the
    // line in a failure message.
    return QStringLiteral("\"%1\" (%2, %3, %4 x %5)")
        .arg(drawn.text.left(40))
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

} // namespace

// Each line of text the receipt sets (its advance by its font's ascent and
// descent, less what a clip hides) keeps clear of every other and lies whole on
// the paper, between the teeth of its torn edges.
TEST(EveryReceipt, TextNeitherOverlapsNorLeavesThePaper)
{
    std::vector<Sample> receipts = samples();
    // An order longer than the paper takes, with its last row counting the rest.
    Order longOrder = sampleOrder(150);
    // A 5000-character item name in a 150-item order forces the renderer to clip and truncate.
    longOrder.items[0].name = QString(5000, QLatin1Char('W'));
    ReceiptOptions everything = defaultOptions();
    everything.customer = everything.provider = true;
    receipts.push_back({ "sale-long", ReceiptContent::forOrder(longOrder), everything });
    const RecordingDevice device;
    // The wordmark is measured at 18 pt bold on the same kind of recording device the layout is
    // drawn on.
    const QFontMetricsF wordmark(ReceiptFonts::proportional(18, ReceiptFonts::Weight::Bold, &device), &device);
    const double wordmarkHeight = wordmark.ascent() + wordmark.descent();
    for (Sample& sample : receipts) {
        for (const bool privacy : { false, true }) {
            for (const char* style : { "Thermal", "Clean" }) {
                // Style and privacy are overwritten on every pass, so each sample's own privacy
                // setting is not what gets tested here.
                sample.options.style = QString::fromLatin1(style);
                sample.options.privacy = privacy;
                SCOPED_TRACE(sample.name.toStdString() + " " + style + (privacy ? " privacy" : ""));
                const double height = sample.content.height(sample.options);
                // The paper is 270 wide, with 3 taken off top and bottom for the torn edges: a
                // height of 400 gives y from 3 to 397.
                const QRectF paper(0, 3, 270, height - 6);
                std::vector<DrawnText> lines;
                for (DrawnText& drawn : drawnTexts(sample.content, sample.options, sample.tornTop)) {
                    // The wordmark, the one glyph run, reaches the engine without
                    // its place or font: it is set from the top-left corner of
                    // the box it is clipped to.
                    if (drawn.text.isEmpty() && drawn.clip)
                        drawn.box = QRectF(drawn.clip->topLeft(), QSizeF(drawn.clip->width(), wordmarkHeight));
                    // Only text that shows through its clip is checked further.
                    if (drawn.clip && !overlap(drawn.box, *drawn.clip))
                        continue; // cut away whole
                    // Checked before clipping, so even the hidden part of a clipped line must lie
                    // on the paper.
                    EXPECT_TRUE(paper.contains(drawn.box)) << describe(drawn).toStdString();
                    if (drawn.clip)
                        drawn.box = drawn.box.intersected(*drawn.clip);
                    lines.push_back(drawn);
                }
                // More than five lines rules out a layout that silently drew almost nothing.
                EXPECT_GT(lines.size(), 5u);
                // Every pair is compared once, so a crowded receipt reports each clash a single
                // time.
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    for (std::size_t j = i + 1; j < lines.size(); ++j)
                        EXPECT_FALSE(overlap(lines[i].box, lines[j].box))
                            << describe(lines[i]).toStdString() << " and " << describe(lines[j]).toStdString();
                }
            }
        }
    }
}

TEST(Gallery, EveryKindInEveryStyle)
{
    const QString folder = qEnvironmentVariable("TILLORY_GALLERY_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TILLORY_GALLERY_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (Sample& sample : samples()) {
        // The one line drawn at random (a summary's footer): fixed, so two runs
        // give the same images.
        sample.content.order.motivation = BuilderMessages::all().front();
        for (const char* style : { "Thermal", "Clean" }) {
            sample.options.style = QString::fromLatin1(style);
            const QImage paper = render(sample.content, sample.options, 2, sample.tornTop);
            const QString path = folder + QLatin1Char('/') + sample.name + QLatin1Char('-')
                + QString::fromLatin1(style).toLower() + QStringLiteral(".png");
            // Files are named like sale-thermal.png, and an unwritable folder fails here.
            EXPECT_TRUE(onBackdrop(paper, 2).save(path)) << path.toStdString();
        }
    }
    // One share image as the editor receives it: four times, torn top.
    const QImage post = render(ReceiptContent::forOrder(sampleOrder(2)), defaultOptions(), 4, true);
    EXPECT_TRUE(onBackdrop(post, 4).save(folder + QStringLiteral("/post-sale-4x.png")));
}
