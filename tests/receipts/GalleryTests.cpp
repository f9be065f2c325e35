#include "ReceiptTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace receipts_test;

// Writes one PNG of every kind of receipt in both styles into the folder named by
// TILLORY_GALLERY_DIR (`make gallery`), for people to look at. Does nothing when
// the variable is unset.
namespace {

struct Sample {
    QString name;
    ReceiptContent content;
    ReceiptOptions options;
    bool tornTop = false;
};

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
    sale.paidTotal = dec("60.00");
    sale.paidTax = dec("10.00");
    list.push_back({ "sale", ReceiptContent::forOrder(sale), standard });
    list.push_back({ "sale-all-fields", ReceiptContent::forOrder(sale), everything, true });
    list.push_back({ "sale-privacy", ReceiptContent::forOrder(sale), privacy });
    Order demo = sampleOrder(1);
    demo.vatRate = dec("0.19");
    demo.provider = QStringLiteral("Dodo Payments");
    list.push_back({ "sale-estimated-vat", ReceiptContent::forOrder(demo), everything });
    ReceiptOptions bare = standard;
    bare.product = bare.amount = false;
    list.push_back({ "sale-minimal", ReceiptContent::forOrder(sale), bare });

    Order refund = sampleOrder(0);
    refund.isRefund = true;
    refund.items.push_back({ QStringLiteral("Refund"), 1, dec("-41.67") });
    refund.paidTotal = dec("-50.00");
    refund.paidTax = dec("-8.33");
    refund.motivation = QStringLiteral("Returned payment. Your totals are up to date.");
    list.push_back({ "refund", ReceiptContent::forOrder(refund), standard });

    Order burst = sampleOrder(0);
    burst.batchCount = 3;
    burst.customer = QStringLiteral("3 customers");
    burst.countryCode.clear();
    burst.items.push_back({ QStringLiteral("3 new sales"), 1, dec("147.00") });
    burst.paidTotal = dec("176.40");
    burst.paidTax = dec("29.40");
    burst.motivation = QStringLiteral("A little wave of progress.");
    list.push_back({ "sale-burst", ReceiptContent::forOrder(burst), standard });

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
    for (const auto& [title, detail] : milestones) {
        MilestoneReceipt m = sampleMilestone(QString::fromUtf8(title));
        m.detail = QString::fromUtf8(detail);
        m.sales = 10;
        m.revenue = dec("1049.50");
        list.push_back({ "milestone-" + m.artworkID(), ReceiptContent::forMilestone(m), standard });
    }
    list.push_back({ "milestone-1k-earned-privacy",
                     ReceiptContent::forMilestone(sampleMilestone(QStringLiteral("\u20AC1K EARNED"))), privacy });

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
    const int margin = int(16 * scale);
    QImage sheet(paper.width() + 2 * margin, paper.height() + 2 * margin, QImage::Format_RGB32);
    sheet.fill(QColor(206, 208, 212));
    QPainter painter(&sheet);
    painter.drawImage(QPoint(margin, margin), paper);
    return sheet;
}

} // namespace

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
            EXPECT_TRUE(onBackdrop(paper, 2).save(path)) << path.toStdString();
        }
    }
    // One share image as the editor receives it: four times, torn top.
    const QImage post = render(ReceiptContent::forOrder(sampleOrder(2)), defaultOptions(), 4, true);
    EXPECT_TRUE(onBackdrop(post, 4).save(folder + QStringLiteral("/post-sale-4x.png")));
}
