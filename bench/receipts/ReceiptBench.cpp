/*
 * Renders each kind of receipt (sale, monthly summary, website summary, milestone, welcome) into
 * an offscreen image and times ReceiptPainter::paint. Each benchmark builds its content once from
 * fixed sample records and shares one set of options. renderOnce takes the image size from the
 * content's own height, and BM_Render draws once untimed before its loop. Two further benchmarks
 * time the paper texture alone, at a size that changes every iteration, and the summary in the
 * Clean style. main picks the offscreen platform when none is set, so the run needs no display.
 */
#include "core/Decimal.h"
#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"
#include "ledger/SalesSummary.h"
#include "receipts/ReceiptContent.h"
#include "receipts/ReceiptPainter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <benchmark/benchmark.h>

// Rendering cost of each kind of receipt into a bitmap: scale 1, 2 (the usual
// screen) and 4 (the share image). "Cold" clears nothing the program would keep;
// the paper texture is cached per size and pixel density, so the first rendering
// of a size pays for it once and "FreshTexture" shows that price.

namespace {

// Dereferences the optional without a check, so every literal passed here must parse; each one
// used below is plain decimal text.
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

// Thermal style with product, amount, country and date all shown; BM_CleanStyle copies this and
// changes only the style.
ReceiptOptions options()
{
    ReceiptOptions o;
    o.style = QStringLiteral("Thermal");
    o.product = o.amount = o.country = o.date = true;
    return o;
}

ReceiptContent sale()
{
    Order order;
    order.project = QStringLiteral("Acme Studio");
    order.customer = QStringLiteral("jane@example.com");
    order.countryCode = QStringLiteral("SK");
    order.vatRate = dec("0.20");
    order.date = QDateTime(QDate(2026, 10, 4), QTime(9, 30), Qt::UTC);
    order.provider = QStringLiteral("Stripe");
    order.items = { { QStringLiteral("Pro licence"), 1, dec("49") }, { QStringLiteral("Team seat"), 2, dec("19") } };
    order.motivation = QStringLiteral("Keep shipping. Keep growing.");
    order.currency = QStringLiteral("EUR");
    return ReceiptContent::forOrder(order);
}

ReceiptContent summary()
{
    SalesSummary s = SalesSummary::dummy(SummaryPeriod::monthly);
    s.grossPaid = dec("8512");
    s.taxCollected = dec("1420.60");
    s.refunded = dec("133");
    return ReceiptContent::forSummary(s);
}

ReceiptContent website()
{
    AnalyticsDailyReport r;
    r.domain = QStringLiteral("acme.example");
    r.day = QStringLiteral("Yesterday");
    r.timeZone = QStringLiteral("Europe/Paris");
    r.users = 150;
    r.sessions = 1980;
    r.pageViews = 4321;
    r.engagementRate = 0.55;
    r.previous = { 100, 2000, 4000, 0.5 };
    r.pages = { { QStringLiteral("/"), 2100 }, { QStringLiteral("/pricing"), 930 } };
    r.channels = { { QStringLiteral("Direct"), 700 } };
    r.fetchedAt = QDateTime(QDate(2026, 7, 15), QTime(7, 5), Qt::UTC);
    // summary() supplies the sales figures, and the report itself is then attached as s.analytics
    // for the receipt to draw.
    SalesSummary s = r.summary();
    s.analytics = r;
    return ReceiptContent::forSummary(s);
}

ReceiptContent milestone()
{
    MilestoneReceipt m;
    m.title = QStringLiteral("100 SALES");
    m.detail = QStringLiteral("A hundred sales. This is real.");
    m.date = QDateTime(QDate(2026, 10, 4), QTime(9, 30), Qt::UTC);
    m.sales = 100;
    m.revenue = dec("4900");
    m.currency = QStringLiteral("EUR");
    m.service = QStringLiteral("Acme Studio");
    return ReceiptContent::forMilestone(m);
}

ReceiptContent welcome()
{
    return ReceiptContent::forOnboarding(true, false, false, std::nullopt);
}

void renderOnce(const ReceiptContent& content, const ReceiptOptions& o, double scale)
{
    // Width is fixed at 270 logical units and the height comes from the content and options. Each
    // side is scaled and rounded up: at scale 2 with a height of 532.3, the image is 540 by 1065
    // pixels.
    const double height = content.height(o);
    QImage image(qCeil(270 * scale), qCeil(height * scale), QImage::Format_ARGB32_Premultiplied);
    // 2835 dots per metre is about 72 dots per inch.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // A new QImage holds uninitialised pixels, so clearing it gives every iteration the same
    // starting canvas.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // With the painter scaled, paint works in 270-wide logical units at any scale.
    painter.scale(scale, scale);
    ReceiptPainter::paint(painter, content, QSizeF(270, height), true, o);
    painter.end();
    // Marks the finished pixels as used, so the rendering cannot be optimised away.
    benchmark::DoNotOptimize(image.constBits());
}

template <ReceiptContent (*Make)()>
void BM_Render(benchmark::State& state)
{
    const ReceiptContent content = Make();
    const ReceiptOptions o = options();
    // The argument is 1, 2 or 4, as registered below.
    const double scale = double(state.range(0));
    renderOnce(content, o, scale); // warm the texture and artwork caches
    for (auto _ : state)
        renderOnce(content, o, scale);
}

// Paper texture of a size never rendered before (what the first receipt of a
// new height costs on top of the rendering): arguments scale and height.
void BM_FreshTexture(benchmark::State& state)
{
    const double scale = double(state.range(0));
    double height = double(state.range(1));
    for (auto _ : state) {
        height += 1e-6; // a new size every time: never cached
        // Steps of 1e-6 rarely change the rounded pixel height, so the image stays about the same
        // size; only the QSizeF given to the texture differs.
        QImage image(qCeil(270 * scale), qCeil(height * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        ReceiptPainter::drawPaperTexture(painter, QSizeF(270, height));
    }
}

void BM_CleanStyle(benchmark::State& state)
{
    const ReceiptContent content = summary();
    ReceiptOptions o = options();
    o.style = QStringLiteral("Clean");
    // This loop has no warm-up render, so the first iteration also pays for anything the Clean
    // style fills its caches with.
    const double scale = double(state.range(0));
    for (auto _ : state)
        renderOnce(content, o, scale);
}

} // namespace

// Name() replaces the template instantiation in the report, and each content kind runs at scales
// 1, 2 and 4.
BENCHMARK(BM_Render<sale>)->Name("Sale")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<summary>)->Name("Summary")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<website>)->Name("WebsiteSummary")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<milestone>)->Name("Milestone")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<welcome>)->Name("Welcome")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanStyle)->Name("SummaryClean")->Arg(2)->Unit(benchmark::kMillisecond);
// Each Args pair is a scale and a starting height in logical units.
BENCHMARK(BM_FreshTexture)
    ->Name("FreshTexture")
    ->ArgNames({ "scale", "height" })
    ->Args({ 1, 532 })
    ->Args({ 2, 532 })
    ->Args({ 4, 532 })
    ->Args({ 2, 751 })
    ->Args({ 4, 751 })
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Only a default: a platform the caller has already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application object is needed for painting with fonts; a core application is not
    // enough.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
