/*
 * Exercises the sales summary value type: the exact raw strings of the period enum, the date label
 * for each period and for a custom range, chart bars taken from stored values or generated from a
 * fixed shape, the demo summary built from preferences, and JSON round trips with their failures.
 * The helpers build a bare summary at local midnight in the summary calendar's zone. They also
 * build a sample analytics report whose fetch instant falls on a different calendar day depending
 * on the zone, which the analytics label checks rely on.
 */
#include "LedgerTestSupport.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesSummary.h"
#include "ledger/SummaryCalendar.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

using namespace ledgertest;

namespace {

// Midnight of a local calendar day in the summary calendar's zone.
QDateTime localDay(int y, int m, int d)
{
    // Using the calendar's own zone keeps test dates on the same local day that the summary uses
    // for labels and bucket counts, whatever the host zone is.
    return QDate(y, m, d).startOfDay(SummaryCalendar::timeZone());
}

// Growth is set to four zeros, the same four-entry length that computed summaries carry, so
// round-trip comparisons of growth are meaningful.
SalesSummary summaryOn(SummaryPeriod period, const QDateTime& date)
{
    SalesSummary s;
    s.period = period;
    s.date = date;
    s.service = QStringLiteral("Acme");
    s.currency = QStringLiteral("EUR");
    s.growth = { 0, 0, 0, 0 };
    return s;
}

AnalyticsDailyReport report()
{
    AnalyticsDailyReport r;
    r.domain = QStringLiteral("example.com");
    // The day is a relative word, not a date; dateLabel resolves it against fetchedAt in timeZone.
    r.day = QStringLiteral("Yesterday");
    r.timeZone = QStringLiteral("America/New_York");
    r.users = 120;
    r.sessions = 150;
    r.pageViews = 410;
    r.engagementRate = 0.543;
    // The previous-period figures are required in JSON, and the round-trip test compares them
    // field for field.
    r.previous = { 100, 140, 380.5, 0.5 };
    r.pages = { { "/", 200 }, { "/pricing", 90 } };
    r.channels = { { "Organic Search", 80 } };
    // The same instant is already 5 October in UTC and in Tokyo, so the label tests get a
    // different day just by changing the zone.
    r.fetchedAt = utc(2026, 10, 5, 3, 30); // 23:30 on 4 October in New York
    return r;
}

} // namespace

// Raw values are case sensitive, so lower-case "daily" is rejected. A period also hashes exactly
// like its raw string with the same seed.
TEST(SummaryPeriod, RawValuesAreExact)
{
    EXPECT_EQ(SummaryPeriods::rawValue(SummaryPeriod::weekly), "Weekly");
    EXPECT_EQ(SummaryPeriods::fromRawValue("Monthly"), SummaryPeriod::monthly);
    EXPECT_FALSE(SummaryPeriods::fromRawValue("daily").has_value());
    EXPECT_EQ(qHash(SummaryPeriod::yearly, 7), qHash(QStringLiteral("Yearly"), 7));
}

TEST(SalesSummary, DateLabelByPeriod)
{
    // The spaced en dash is the separator between the two ends of every range label below.
    const QString dash = QStringLiteral(" \u2013 ");
    const struct {
        SummaryPeriod period;
        QDateTime date;
        QString expected;
    } cases[] = {
        { SummaryPeriod::daily, localDay(2026, 10, 4).addSecs(23 * 3600), "04.10.2026" },
        { SummaryPeriod::weekly, localDay(2026, 10, 5), "05.10" + dash + "11.10" },
        { SummaryPeriod::weekly, localDay(2026, 10, 11).addSecs(23 * 3600 + 59 * 60), "05.10" + dash + "11.10" },
        { SummaryPeriod::weekly, localDay(2026, 12, 28), "28.12" + dash + "03.01" },
        { SummaryPeriod::monthly, localDay(2026, 10, 31), "Oct 2026" },
        { SummaryPeriod::yearly, localDay(2026, 1, 1), "2026" },
    };
    // A week is labelled Monday to Sunday: midnight on Monday 5 October and 23:59 on Sunday 11
    // October both give 05.10 – 11.10. A week that crosses the year shows no year. A daily summary
    // at 23:00 stays on its own day.
    for (const auto& c : cases)
        EXPECT_EQ(summaryOn(c.period, c.date).dateLabel(), c.expected) << c.expected.toStdString();

    // The label switches to a numeric month/day/two-digit-year range only once both customStart
    // and customEnd are set; a start alone keeps the period label.
    SalesSummary custom = summaryOn(SummaryPeriod::monthly, localDay(2026, 10, 1));
    custom.customStart = localDay(2026, 10, 1);
    EXPECT_EQ(custom.dateLabel(), "Oct 2026"); // start alone is not a range
    custom.customEnd = localDay(2026, 10, 31);
    EXPECT_EQ(custom.dateLabel(), "10/1/26" + dash + "10/31/26");
}

TEST(SalesSummary, BarsUseChartValuesOrTheFixedShape)
{
    SalesSummary s = summaryOn(SummaryPeriod::weekly, localDay(2026, 10, 5));
    // An empty but present chartValues gives no bars, so presence of the optional, not its
    // content, decides whether stored values are used.
    s.chartValues = std::vector<double> {};
    EXPECT_TRUE(s.bars().empty());
    s.chartValues = std::vector<double> { 1.5, 2 };
    EXPECT_EQ(s.bars(), (std::vector<double> { 1.5, 2 }));

    // Without stored values, a weekly summary gets seven bars from a fixed shape scaled by
    // revenue. The bars add up to revenue within 1e-9, and a negative revenue flips the sign of
    // each bar.
    s.chartValues.reset();
    s.revenue = Decimal(700);
    const std::vector<double> weekly = s.bars();
    const double expected[] = { 65.80, 55.58, 121.03, 110.81, 100.59, 90.36, 155.82 };
    ASSERT_EQ(weekly.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR(weekly[i], expected[i], 0.01) << i;
    EXPECT_NEAR(std::accumulate(weekly.begin(), weekly.end(), 0.0), 700, 1e-9);
    s.revenue = Decimal(-700);
    EXPECT_NEAR(s.bars()[6], -155.82, 0.01);

    const struct {
        SummaryPeriod period;
        QDateTime date;
        size_t count;
    } counts[] = {
        { SummaryPeriod::daily, localDay(2026, 10, 4), 24 },  { SummaryPeriod::yearly, localDay(2026, 1, 1), 12 },
        { SummaryPeriod::monthly, localDay(2027, 2, 1), 28 }, { SummaryPeriod::monthly, localDay(2026, 10, 1), 31 },
        { SummaryPeriod::monthly, QDateTime(), 30 },
    };
    // With zero revenue every generated bar is zero. The bar count follows the period: 24 for a
    // day, 12 for a year, and the days in the month of date (28 for February 2027, 31 for
    // October). An invalid date gives 30.
    for (const auto& c : counts) {
        SalesSummary zero = summaryOn(c.period, c.date);
        const std::vector<double> bars = zero.bars();
        EXPECT_EQ(bars.size(), c.count);
        EXPECT_TRUE(std::all_of(bars.begin(), bars.end(), [](double v) { return v == 0; }));
    }
}

TEST(SalesSummary, DemoSummaryAndCurrentService)
{
    QTemporaryDir dir;
    // The store writes to a file inside the temporary directory, so the preference changes below
    // stay inside this test.
    Defaults store(dir.filePath("d.conf"));
    // The demo figures differ by period (yearly revenue is not the weekly one). Every optional
    // money field, the chart values and the service ID are left absent.
    const SalesSummary weekly = SalesSummary::dummy(SummaryPeriod::weekly, store);
    EXPECT_EQ(weekly.sales, 982);
    EXPECT_EQ(weekly.revenue, Decimal(48230));
    EXPECT_EQ(weekly.users, 186);
    EXPECT_EQ(weekly.growth, (std::vector<std::int64_t> { 16, 22, 5, 34 }));
    EXPECT_EQ(weekly.currency, "EUR");
    EXPECT_EQ(weekly.providers, QStringList { "Stripe" });
    EXPECT_EQ(weekly.service, "Tillory");
    EXPECT_TRUE(weekly.isDemo);
    EXPECT_FALSE(weekly.grossPaid || weekly.taxCollected || weekly.refunded || weekly.chartValues || weekly.serviceID);
    EXPECT_EQ(SalesSummary::dummy(SummaryPeriod::yearly, store).revenue, Decimal(2548000));

    // An empty demo provider yields a list holding one empty string, not an empty list.
    store.set(TilloryPreferences::demoProvider, QString());
    EXPECT_EQ(SalesSummary::dummy(SummaryPeriod::daily, store).providers, QStringList { QString() });
    // An empty project name falls back to "Tillory"; a non-empty one is returned as it is.
    store.set(TilloryPreferences::projectName, QString());
    EXPECT_EQ(SalesSummary::currentService(store), "Tillory");
    store.set(TilloryPreferences::projectName, "Acme");
    EXPECT_EQ(SalesSummary::currentService(store), "Acme");
}

TEST(SalesSummary, JsonRoundTripAndFailures)
{
    SalesSummary s = summaryOn(SummaryPeriod::monthly, localDay(2026, 10, 1));
    s.sales = 3;
    // Negative revenue with three decimals, and a tax of exactly zero next to an absent refund,
    // check that the round trip keeps exact decimals and tells zero apart from absent.
    s.revenue = dec("-12.345");
    s.serviceID = QStringLiteral("conn_1");
    s.providers = { "Polar", "Stripe" };
    s.chartValues = std::vector<double> { 0.1, -2.5 };
    s.grossPaid = dec("100.10");
    s.taxCollected = dec("0");
    s.customStart = localDay(2026, 10, 1);
    s.customEnd = localDay(2026, 10, 31);
    s.analytics = report();

    const JsonValue json = s.toJson();
    // Absent optional fields are left out of the JSON entirely rather than written as null.
    EXPECT_EQ(json.find(u"refunded"), nullptr);
    // The round trip goes through text (toJson, then parse), so serialisation and parsing are both
    // covered.
    const SalesSummary back = SalesSummary::fromJson(JsonValue::parse(json.toJson()));
    EXPECT_EQ(back.period, SummaryPeriod::monthly);
    EXPECT_EQ(back.date, s.date);
    EXPECT_EQ(back.revenue, s.revenue);
    EXPECT_EQ(back.growth, s.growth);
    EXPECT_EQ(back.providers, s.providers);
    EXPECT_EQ(back.chartValues, s.chartValues);
    EXPECT_EQ(back.grossPaid, s.grossPaid);
    EXPECT_EQ(back.taxCollected, s.taxCollected);
    EXPECT_FALSE(back.refunded.has_value());
    EXPECT_EQ(back.customEnd, s.customEnd);
    ASSERT_TRUE(back.analytics.has_value());
    EXPECT_EQ(back.analytics->previous, s.analytics->previous);
    EXPECT_EQ(back.analytics->pages.size(), 2u);
    EXPECT_EQ(back.analytics->fetchedAt, s.analytics->fetchedAt);
    EXPECT_FALSE(back.analytics->qualityNote.has_value());

    // grossPaid is optional: without its key, parsing succeeds and the field is absent.
    EXPECT_FALSE(SalesSummary::fromJson(without(json, u"grossPaid")).grossPaid.has_value());
    // An unknown period string and a growth entry that is not an integer both throw JsonError.
    EXPECT_THROW(SalesSummary::fromJson(with(json, "period", JsonValue("daily"))), JsonError);
    EXPECT_THROW(SalesSummary::fromJson(with(json, "growth", JsonValue(JsonValue::Array { JsonValue(1.5) }))),
                 JsonError);
    // Each of these keys is required, and dropping any one of them throws; SCOPED_TRACE names the
    // key in a failure.
    for (const char* key : { "period", "date", "sales", "revenue", "users", "growth", "service", "currency",
                             "providers", "isDemo", "taxUnknown", "taxEstimated" }) {
        SCOPED_TRACE(key);
        EXPECT_THROW(SalesSummary::fromJson(without(json, QString::fromLatin1(key))), JsonError);
    }
    EXPECT_THROW(AnalyticsDailyReport::fromJson(without(report().toJson(), u"previous")), JsonError);
}

TEST(AnalyticsDailyReport, DateLabelAndSummary)
{
    AnalyticsDailyReport r = report();
    EXPECT_EQ(r.dateLabel(), "03.10.2026"); // the day before 4 October, counted in New York
    r.day = QStringLiteral("Today");
    EXPECT_EQ(r.dateLabel(), "04.10.2026");
    // The fetch instant is already 5 October in Tokyo, so "Today" moves to 05.10 there.
    r.timeZone = QStringLiteral("Asia/Tokyo");
    EXPECT_EQ(r.dateLabel(), "05.10.2026");

    // summary() turns the report into a daily summary dated at fetchedAt. Sales and revenue are
    // zero, users come from the report, the domain becomes the service, currency is EUR, the only
    // provider is Google Analytics, and the report itself is attached.
    const SalesSummary s = r.summary();
    EXPECT_EQ(s.period, SummaryPeriod::daily);
    EXPECT_EQ(s.date, r.fetchedAt);
    EXPECT_EQ(s.sales, 0);
    EXPECT_EQ(s.revenue, Decimal(0));
    EXPECT_EQ(s.users, 120);
    EXPECT_EQ(s.growth, (std::vector<std::int64_t> { 0, 0, 0, 0 }));
    EXPECT_EQ(s.service, "example.com");
    EXPECT_EQ(s.currency, "EUR");
    EXPECT_EQ(s.providers, QStringList { "Google Analytics" });
    EXPECT_FALSE(s.isDemo || s.serviceID || s.chartValues || s.grossPaid || s.customStart);
    ASSERT_TRUE(s.analytics.has_value());
    EXPECT_EQ(s.analytics->domain, "example.com");
}
