/*
 * Tests how the sales history turns recorded sales and refunds into period summaries, using a
 * fixture that adds sales at local times, refunds earlier sales and asks for summaries of conn_1.
 * The tests cover which period a given instant selects; tax, refund and revenue arithmetic; growth
 * percentages; new-user counting; and chart buckets, including a 25-hour day and a week that
 * crosses the year. They also cover listing every scope in key order, custom day ranges, and
 * best-period milestones that are delivered once, persisted, and can be produced again when saving
 * fails.
 */
#include "HistoryTestSupport.h"

#include "ledger/SummaryFigures.h"

#include <cstdint>
#include <limits>

using namespace historytest;

namespace {

// An instant that is exactly a period boundary selects the period ending there; any other instant
// selects the whole period containing it. At midnight on 5 October the daily summary is 4 October
// with two sales, and the sale at exactly that midnight belongs to 5 October. At 14:30 on 5
// October the daily summary is 5 October with that one sale.
TEST_F(SummaryTest, PeriodIsTheOneThatEndsAtEndingAt)
{
    add({ "1", local(2026, 9, 28) }); // Monday: first instant of the week
    add({ "1", local(2026, 10, 4) }); // Sunday: first instant of the day
    add({ "1", local(2026, 10, 4, 23, 59, 59, 999) });
    add({ "1", local(2026, 10, 5) }); // exactly at the end: the next period

    struct Case {
        SummaryPeriod period;
        QDateTime endingAt;
        QDateTime start;
        qint64 sales;
    };
    const Case cases[] = {
        { SummaryPeriod::daily, local(2026, 10, 5), local(2026, 10, 4), 2 },
        { SummaryPeriod::weekly, local(2026, 10, 5), local(2026, 9, 28), 3 },
        { SummaryPeriod::daily, local(2026, 10, 5, 14, 30), local(2026, 10, 5), 1 },
        { SummaryPeriod::monthly, local(2026, 11, 1), local(2026, 10, 1), 3 },
        { SummaryPeriod::yearly, local(2027, 1, 1), local(2026, 1, 1), 4 },
    };
    for (const Case& c : cases) {
        const std::optional<SalesSummary> s = conn1(c.period, c.endingAt);
        ASSERT_TRUE(s) << c.endingAt.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(s->date, c.start) << SummaryPeriods::rawValue(c.period).toStdString();
        EXPECT_EQ(s->sales, c.sales) << SummaryPeriods::rawValue(c.period).toStdString();
        EXPECT_EQ(s->period, c.period);
    }
    // A period with no sales and no refunds gives no summary at all.
    EXPECT_FALSE(conn1(SummaryPeriod::daily, local(2026, 10, 3))) << "no activity";
}

TEST_F(SummaryTest, MoneyBreakdownAndChart)
{
    add({ "58.80", local(2026, 10, 4, 9, 15), "9.80" });
    add({ "58.80", local(2026, 10, 4, 9, 45), "9.80" });
    add({ "58.80", local(2026, 10, 4, 17, 0), "9.80", "EUR", "conn_1", "b@example.com", false, "Dodo Payments" });
    std::optional<SalesSummary> s = conn1(SummaryPeriod::daily, local(2026, 10, 5));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->grossPaid, dec("176.40"));
    EXPECT_EQ(s->taxCollected, dec("29.40"));
    EXPECT_EQ(s->refunded, dec("0"));
    EXPECT_EQ(s->revenue, dec("147.00"));
    EXPECT_EQ(s->providers, (QStringList { "Dodo Payments", "Stripe" }));
    EXPECT_FALSE(s->taxUnknown);
    EXPECT_FALSE(s->taxEstimated);
    ASSERT_TRUE(s->chartValues);
    ASSERT_EQ(s->chartValues->size(), 24u);
    EXPECT_DOUBLE_EQ((*s->chartValues)[9], 98.0);
    EXPECT_DOUBLE_EQ((*s->chartValues)[17], 49.0);
    EXPECT_NEAR(sum(*s->chartValues), 147.0, 1e-9);

    // A refund in the period: 20 back with its share of tax (9.80 * 20 / 58.80 = 3.33).
    refund(3, "20", local(2026, 10, 4, 18, 0));
    // After the refund, tax is 29.40 − 3.33 = 26.07 and revenue is 176.40 − 26.07 − 20 = 130.33.
    // The tax share is prorated, so taxEstimated is set. Hour 18 gets −(20 − 3.33) = −16.67, and
    // the sale count stays 3.
    s = conn1(SummaryPeriod::daily, local(2026, 10, 5));
    EXPECT_EQ(s->sales, 3);
    EXPECT_EQ(s->refunded, dec("20"));
    EXPECT_EQ(s->taxCollected, dec("26.07"));
    EXPECT_EQ(s->revenue, dec("130.33"));
    EXPECT_TRUE(s->taxEstimated);
    EXPECT_NEAR((*s->chartValues)[18], -16.67, 1e-9);
    EXPECT_NEAR(sum(*s->chartValues), 130.33, 1e-9);
}

// The refund of 50 on a 100 sale with 20 tax takes back 10 tax, so the day's revenue is −(50 − 10)
// = −40. The day still gets a summary, with zero sales, users, gross and growth and no providers.
TEST_F(SummaryTest, RefundOnlyPeriodAndScopesWithoutRefunds)
{
    add({ "100", local(2026, 10, 1, 12), "20" });
    refund(1, "50", local(2026, 10, 4, 12));
    std::optional<SalesSummary> s = conn1(SummaryPeriod::daily, local(2026, 10, 5));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sales, 0);
    EXPECT_EQ(s->users, 0);
    EXPECT_EQ(s->grossPaid, dec("0"));
    EXPECT_EQ(s->revenue, dec("-40"));
    EXPECT_EQ(s->growth, (std::vector<std::int64_t> { 0, 0, 0, 0 }));
    EXPECT_TRUE(s->providers.isEmpty());

    // A demo scope and a scope named without a connection never count refunds.
    EXPECT_FALSE(conn1(SummaryPeriod::daily, local(2026, 10, 5), /*demo*/ true));
    EXPECT_FALSE(history->summary(SummaryPeriod::daily, local(2026, 10, 5), "conn_1", "EUR", std::nullopt, false));
}

// Growth is (current − previous) / previous × 100, rounded away from zero: 5 vs 8 is −37.5 → −38,
// and 3 vs 8 is −62.5 → −63. A previous value that is zero, negative or NaN gives 0. Results
// beyond 64 bits, infinity included, clamp to the int64 limits.
TEST_F(SummaryTest, GrowthRoundsAwayFromZeroAndIsClamped)
{
    struct Case {
        double current;
        double previous;
        std::int64_t expected;
    };
    const Case cases[] = {
        { 15, 10, 50 },
        { 5, 8, -38 },
        { 3, 8, -63 },
        { 1, 3, -67 },
        { 7, 0, 0 },
        { 7, -2, 0 },
        { 7, std::numeric_limits<double>::quiet_NaN(), 0 },
        { 1e300, 1e-300, std::numeric_limits<std::int64_t>::max() },
        { -1e300, 1e-300, std::numeric_limits<std::int64_t>::min() },
        { 1, 5e-324, std::numeric_limits<std::int64_t>::max() }, // infinity
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryFigures::growth(c.current, c.previous), c.expected) << c.current << " vs " << c.previous;
}

TEST_F(SummaryTest, GrowthAgainstThePreviousPeriod)
{
    add({ "10", local(2026, 10, 3, 10), nullptr, "EUR", "conn_1", "a@example.com" });
    add({ "30", local(2026, 10, 3, 11), nullptr, "EUR", "conn_1", "b@example.com" });
    add({ "20", local(2026, 10, 4, 10), nullptr, "EUR", "conn_1", "c@example.com" });
    add({ "20", local(2026, 10, 4, 11), nullptr, "EUR", "conn_1", "d@example.com" });
    add({ "20", local(2026, 10, 4, 12), nullptr, "EUR", "conn_1", "a@example.com" });
    const std::optional<SalesSummary> s = conn1(SummaryPeriod::daily, local(2026, 10, 5));
    ASSERT_TRUE(s);
    // sales 3 vs 2, revenue 60 vs 40, average 20 vs 20, new users 2 vs 2
    EXPECT_EQ(s->growth, (std::vector<std::int64_t> { 50, 50, 0, 0 }));
    EXPECT_EQ(s->users, 2);
}

// New users are counted per currency: usd@ bought earlier only in USD, so it is new in EUR, while
// old@ is not new. twice@ counts once. The unknown and empty customers count as sales but not as
// users, which gives 6 sales and 2 users.
TEST_F(SummaryTest, NewUsers)
{
    add({ "1", local(2026, 9, 1), nullptr, "EUR", "conn_1", "old@example.com" });
    add({ "1", local(2026, 9, 1), nullptr, "USD", "conn_1", "usd@example.com" });
    add({ "1", local(2026, 10, 4, 1), nullptr, "EUR", "conn_1", "old@example.com" }); // bought before
    add({ "1", local(2026, 10, 4, 2), nullptr, "EUR", "conn_1", "usd@example.com" }); // new in EUR
    add({ "1", local(2026, 10, 4, 3), nullptr, "EUR", "conn_1", "twice@example.com" });
    add({ "1", local(2026, 10, 4, 4), nullptr, "EUR", "conn_1", "twice@example.com" });
    add({ "1", local(2026, 10, 4, 5), nullptr, "EUR", "conn_1", "Unknown customer" });
    add({ "1", local(2026, 10, 4, 6), nullptr, "EUR", "conn_1", "" });
    const std::optional<SalesSummary> s = conn1(SummaryPeriod::daily, local(2026, 10, 5));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sales, 6);
    EXPECT_EQ(s->users, 2);

    RecordedSale unknown;
    unknown.customer = "Unknown customer";
    // A sale named "Unknown customer" with no identifier has no key. Once customerIdentifier is
    // set, even to an empty string, it becomes the key.
    EXPECT_FALSE(SummaryFigures::customerKey(unknown));
    unknown.customerIdentifier = "";
    EXPECT_EQ(SummaryFigures::customerKey(unknown), QString("")) << "an empty customer id still counts";
}

// Weekly buckets start on Monday, monthly buckets follow the day of the month (1 February at index
// 0, 28 February at 27), and yearly buckets follow the month (September 8, October 9).
TEST_F(SummaryTest, ChartBuckets)
{
    add({ "7", local(2026, 10, 4, 23, 30) }); // Sunday
    add({ "1", local(2026, 9, 28, 0, 30) }); // Monday
    add({ "5", local(2027, 2, 28, 12) });
    add({ "3", local(2027, 2, 1, 12) });

    std::optional<SalesSummary> week = conn1(SummaryPeriod::weekly, local(2026, 10, 5));
    ASSERT_TRUE(week);
    EXPECT_EQ(*week->chartValues, (std::vector<double> { 1, 0, 0, 0, 0, 0, 7 }));

    std::optional<SalesSummary> february = conn1(SummaryPeriod::monthly, local(2027, 3, 1));
    ASSERT_TRUE(february);
    ASSERT_EQ(february->chartValues->size(), 28u);
    EXPECT_EQ((*february->chartValues)[27], 5);
    EXPECT_EQ((*february->chartValues)[0], 3);

    std::optional<SalesSummary> year = conn1(SummaryPeriod::yearly, local(2027, 1, 1));
    ASSERT_TRUE(year);
    EXPECT_EQ(*year->chartValues, (std::vector<double> { 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0 }));
}

// The fixture's local zone puts midnight on 25 October at 22:00 UTC the day before, and the clock
// falls back during that day. Buckets follow the local wall-clock hour, so both 02:30 sales
// (summer 2 and winter 4) land together at index 2 as 6. The sale at midnight on 26 October is not
// in the day.
TEST_F(SummaryTest, DaylightSavingDayHasTwentyFiveHours)
{
    add({ "1", local(2026, 10, 25, 0, 0) });
    add({ "2", QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()) }); // 02:30 summer time
    add({ "4", QDateTime(QDate(2026, 10, 25), QTime(1, 30), QTimeZone::utc()) }); // 02:30 winter time
    add({ "8", local(2026, 10, 25, 23, 30) });
    add({ "16", local(2026, 10, 26, 0, 0) });

    const std::optional<SalesSummary> s = conn1(SummaryPeriod::daily, local(2026, 10, 26));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->date, QDateTime(QDate(2026, 10, 24), QTime(22, 0), QTimeZone::utc()));
    EXPECT_EQ(s->sales, 4);
    EXPECT_EQ((*s->chartValues)[0], 1);
    EXPECT_EQ((*s->chartValues)[2], 6);
    EXPECT_EQ((*s->chartValues)[23], 8);

    // The day in progress when the clock fell back.
    const std::optional<SalesSummary> during = conn1(SummaryPeriod::daily,
                                                     QDateTime(QDate(2026, 10, 25), QTime(1, 45), QTimeZone::utc()));
    ASSERT_TRUE(during);
    EXPECT_EQ(during->date, s->date);
    EXPECT_EQ(during->sales, 4);
}

// The week selected at midnight on 4 January 2027 runs Monday 28 December to Sunday 3 January
// across the year. Sales are counted by the week's start year for the yearly and monthly checks:
// 2026 has one sale and revenue growth of 2 against 1, so 100.
TEST_F(SummaryTest, YearBoundary)
{
    add({ "1", local(2025, 6, 1) });
    add({ "2", local(2026, 12, 28, 8) }); // Monday of ISO week 53
    add({ "4", local(2027, 1, 3, 20) }); // its Sunday, in the next year
    const std::optional<SalesSummary> week = conn1(SummaryPeriod::weekly, local(2027, 1, 4));
    ASSERT_TRUE(week);
    EXPECT_EQ(week->date, local(2026, 12, 28));
    EXPECT_EQ(week->sales, 2);
    EXPECT_EQ(*week->chartValues, (std::vector<double> { 2, 0, 0, 0, 0, 0, 4 }));

    const std::optional<SalesSummary> year = conn1(SummaryPeriod::yearly, local(2027, 1, 1));
    ASSERT_TRUE(year);
    EXPECT_EQ(year->date, local(2026, 1, 1));
    EXPECT_EQ(year->sales, 1);
    EXPECT_EQ(year->growth[1], 100); // 2 against 2025's 1

    const std::optional<SalesSummary> january = conn1(SummaryPeriod::monthly, local(2027, 2, 1));
    ASSERT_TRUE(january);
    EXPECT_EQ(january->sales, 1);
    EXPECT_EQ(january->growth[0], 0); // December 2026 had one sale too
}

// Every scope with activity in the period gets a summary, sorted by its service|currency|demo key
// in code-point order. A sale without a connection is scoped by the project name "Acme". A
// connection's display name comes from stored stripeConnections. The conn_9 sale falls outside the
// day, and a day with nothing gives an empty list.
TEST_F(SummaryTest, SummariesCoverEveryScopeInKeyOrder)
{
    add({ "1", local(2026, 10, 4, 10), nullptr, "USD" });
    add({ "1", local(2026, 10, 4, 10), nullptr, "EUR", "conn_1", "x", /*demo*/ true });
    add({ "1", local(2026, 10, 4, 10) });
    add({ "1", local(2026, 10, 4, 10), nullptr, "EUR", nullptr }); // scoped by its project name
    add({ "1", local(2026, 9, 4, 10), nullptr, "EUR", "conn_9" }); // outside the period
    defaults->setData("stripeConnections", R"([{"id":"conn_1","name":"Renamed","testMode":false,"accountID":"a"}])");

    const std::vector<SalesSummary> all = history->summaries(SummaryPeriod::daily, local(2026, 10, 5));
    ASSERT_EQ(all.size(), 4u);
    const std::pair<QString, QString> expected[] = {
        { "Acme", "EUR" }, // key "Acme|EUR|false"
        { "Renamed", "EUR" }, // "conn_1|EUR|false"
        { "Renamed", "EUR" }, // "conn_1|EUR|true"
        { "Renamed", "USD" },
    };
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].service, expected[i].first) << i;
        EXPECT_EQ(all[i].currency, expected[i].second) << i;
    }
    EXPECT_FALSE(all[0].serviceID);
    EXPECT_FALSE(all[1].isDemo);
    EXPECT_TRUE(all[2].isDemo);
    EXPECT_TRUE(history->summaries(SummaryPeriod::daily, local(2026, 10, 7)).empty());
}

TEST(SummaryOrder, CodePointOrder)
{
    // The shorter string sorts first when it is a prefix, and "false" sorts before "true" in the
    // demo part of a key.
    EXPECT_TRUE(SummaryFigures::codePointLess("a", "b"));
    EXPECT_TRUE(SummaryFigures::codePointLess("conn|EUR|false", "conn|EUR|true"));
    EXPECT_TRUE(SummaryFigures::codePointLess("a", "ab"));
    // U+FF21 sorts before U+1F600 although its UTF-16 unit is larger.
    EXPECT_TRUE(SummaryFigures::codePointLess(QString::fromUtf8("\uFF21"), QString::fromUtf8("\U0001F600")));
    EXPECT_FALSE(SummaryFigures::codePointLess(QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF21")));
}

// ---- Custom ranges ------------------------------------------------------------

TEST_F(SummaryTest, CustomRangeCoversWholeDays)
{
    // The two instants are widened to the whole local day 1 October, so start and end are both its
    // midnight and the period is daily. There is one summary per currency, EUR then USD, and the
    // demo sale of 80 does not appear. EUR has 2 sales, 60 revenue and one new user, since old@
    // bought on 30 September. Growth is 2 against 30 September's 1.
    add({ "10", local(2026, 9, 30, 12), nullptr, "EUR", "conn_1", "old@example.com" });
    add({ "20", local(2026, 10, 1, 0, 0), nullptr, "EUR", "conn_1", "old@example.com" });
    add({ "40", local(2026, 10, 1, 14, 5), nullptr, "EUR", "conn_1", "new@example.com" });
    add({ "80", local(2026, 10, 1, 14, 5), nullptr, "EUR", "conn_1", "demo@example.com", /*demo*/ true });
    add({ "5", local(2026, 10, 1, 9), nullptr, "USD" });
    refund(3, "4", local(2026, 10, 2, 14, 30)); // outside the one-day range

    std::vector<SalesSummary> one = history->customSummaries(local(2026, 10, 1, 18), local(2026, 10, 1, 9));
    ASSERT_EQ(one.size(), 2u);
    const SalesSummary& eur = one[0];
    EXPECT_EQ(eur.currency, QStringLiteral("EUR"));
    EXPECT_EQ(one[1].currency, QStringLiteral("USD"));
    EXPECT_EQ(eur.period, SummaryPeriod::daily);
    EXPECT_EQ(eur.date, local(2026, 10, 1));
    EXPECT_EQ(eur.customStart, local(2026, 10, 1));
    EXPECT_EQ(eur.customEnd, local(2026, 10, 1));
    EXPECT_FALSE(eur.isDemo);
    EXPECT_EQ(eur.sales, 2);
    EXPECT_EQ(eur.revenue, dec("60"));
    EXPECT_EQ(eur.users, 1);
    EXPECT_EQ(eur.growth[0], 100); // 2 sales against 30 September's 1
    ASSERT_EQ(eur.chartValues->size(), 24u);
    EXPECT_EQ((*eur.chartValues)[0], 20);
    EXPECT_EQ((*eur.chartValues)[14], 40);

    // Over two days the refund lowers the hour it happened in.
    std::vector<SalesSummary> two = history->customSummaries(local(2026, 10, 1), local(2026, 10, 2));
    // The sale at 14:05 on 1 October and the refund at 14:30 on 2 October share index 14 (40 − 4 =
    // 36), so in this range hours of different days fall into the same bucket.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ((*two[0].chartValues)[14], 36);
    EXPECT_EQ(two[0].refunded, dec("4"));
    EXPECT_EQ(two[0].customEnd, local(2026, 10, 2));

    // When the first day comes after the second, the result is empty, although the sales inside 1
    // to 7 October would otherwise count.
    EXPECT_TRUE(history->customSummaries(local(2026, 10, 7), local(2026, 10, 1)).empty());
}

TEST_F(SummaryTest, CustomRangeComparesWithTheSameSpanBefore)
{
    // 25 to 31 October lasts 169 hours, so the span before starts at 23:00 on 17 October.
    add({ "1", local(2026, 10, 17, 22, 30) });
    add({ "1", local(2026, 10, 17, 23, 30) });
    add({ "1", local(2026, 10, 26, 12) });
    add({ "1", local(2026, 10, 31, 23, 59) });
    add({ "1", local(2026, 11, 1, 0, 0) });
    // The range widens to the whole of 25 to 31 October, which is 169 hours because 25 October has
    // 25. It holds the sales at 12:00 on the 26th and 23:59 on the 31st, but not midnight on 1
    // November. The span before holds only the 23:30 sale on the 17th.
    std::vector<SalesSummary> s = history->customSummaries(local(2026, 10, 25, 12), local(2026, 10, 31, 1));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].sales, 2);
    EXPECT_EQ(s[0].growth[0], 100); // against one sale, not two

    // A scope with only a refund inside the range.
    refund(1, "1", local(2026, 10, 27));
    // A range with only a refund inside still yields a summary: no sales and revenue −1, since the
    // sale had no tax.
    s = history->customSummaries(local(2026, 10, 27), local(2026, 10, 27));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].sales, 0);
    EXPECT_EQ(s[0].revenue, dec("-1"));
}

// ---- Best periods -------------------------------------------------------------

TEST_F(SummaryTest, BestDayBeatsEveryEarlierDayOnce)
{
    // A day is a best day only when its revenue is strictly above every earlier day of the same
    // scope, so the first day never qualifies. Here 30 only ties 30, while 30.01 wins.
    add({ "10", local(2026, 10, 1, 12) });
    add({ "30", local(2026, 10, 2, 12) });
    add({ "30", local(2026, 10, 3, 12) });
    add({ "30.01", local(2026, 10, 4, 12) });

    // The first day of a scope is never a best day.
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::daily, *conn1(SummaryPeriod::daily, local(2026, 10, 2)),
                                        local(2026, 10, 2)));
    // Equal to the best earlier day: nothing.
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::daily, *conn1(SummaryPeriod::daily, local(2026, 10, 4)),
                                        local(2026, 10, 4)));
    // One cent more.
    const SalesSummary day = *conn1(SummaryPeriod::daily, local(2026, 10, 5));
    const std::optional<MilestoneReceipt> best = history->bestMilestone(SummaryPeriod::daily, day, local(2026, 10, 5));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->title, QStringLiteral("BEST DAY"));
    EXPECT_EQ(best->detail, QStringLiteral("A new personal best. Keep going."));
    EXPECT_EQ(best->date, local(2026, 10, 5));
    EXPECT_EQ(best->sales, 1);
    EXPECT_EQ(best->revenue, dec("30.01"));
    EXPECT_EQ(best->service, QStringLiteral("Acme"));
    // The delivered ID combines connection, currency, demo flag, raw period and the day's start in
    // epoch seconds with ".0".
    const QString id = QStringLiteral("best-conn_1-EUR-false-Daily-%1.0").arg(local(2026, 10, 4).toSecsSinceEpoch());
    EXPECT_TRUE(history->delivered().count(id)) << id.toStdString();
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::daily, day, local(2026, 10, 5))) << "only once";

    // Reopening reloads the history from its storage, showing the delivered ID was saved.
    reopen();
    EXPECT_TRUE(history->delivered().count(id));
}

// Earlier days are compared by net revenue with each refund on its own day: 1 October nets 100 and
// 2 October −100, so 5 on 3 October is no best.
TEST_F(SummaryTest, BestPeriodBucketsAndSwitches)
{
    add({ "100", local(2026, 10, 1, 12) });
    refund(1, "100", local(2026, 10, 2, 12)); // 1 Oct nets 100, 2 Oct -100
    add({ "5", local(2026, 10, 3, 12) });
    SalesSummary third = *conn1(SummaryPeriod::daily, local(2026, 10, 4));
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::daily, third, local(2026, 10, 4)));

    // Monthly periods and the switch yield nothing and store nothing.
    const size_t delivered = history->delivered().size();
    add({ "1000", local(2026, 11, 3) });
    SalesSummary november = *conn1(SummaryPeriod::monthly, local(2026, 12, 1));
    // Monthly summaries never produce a milestone. Turning milestoneReceipts off suppresses it
    // without storing an ID, and removing the key restores the default that allows it.
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::monthly, november, local(2026, 12, 1)));
    defaults->set(TilloryPreferences::milestoneReceipts, false);
    SalesSummary day = *conn1(SummaryPeriod::daily, local(2026, 11, 4));
    EXPECT_FALSE(history->bestMilestone(SummaryPeriod::daily, day, local(2026, 11, 4)));
    EXPECT_EQ(history->delivered().size(), delivered);
    defaults->remove(TilloryPreferences::milestoneReceipts);
    EXPECT_TRUE(history->bestMilestone(SummaryPeriod::daily, day, local(2026, 11, 4)));
}

// The 500 in conn_2 is another scope and is ignored. The earlier week nets −20, so any positive
// week beats it: 50 plus the Sunday 23:59 sale gives 51.
TEST_F(SummaryTest, NegativeEarlierPeriodIsBeatenByAnyGain)
{
    add({ "500", local(2026, 9, 20, 12), nullptr, "EUR", "conn_2" }); // another scope
    add({ "50", local(2026, 10, 5, 12) });
    refund(2, "20", local(2026, 9, 29, 12)); // the week of 28 September nets -20
    add({ "1", local(2026, 10, 11, 23, 59) }); // late on Sunday: still the week of 5 October
    const SalesSummary week = *conn1(SummaryPeriod::weekly, local(2026, 10, 12));
    EXPECT_EQ(week.sales, 2);
    const std::optional<MilestoneReceipt> best = history->bestMilestone(SummaryPeriod::weekly, week,
                                                                        local(2026, 10, 12));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->title, QStringLiteral("BEST WEEK"));
    EXPECT_EQ(best->revenue, dec("51"));
    EXPECT_EQ(best->sales, 2);
}

// A demo scope compares demo days only, so 6 beats 5 despite the real 500 on 1 October. The ID
// carries "true" and the start of 3 October.
TEST_F(SummaryTest, DemoBestPeriodComparesDemoSalesOnly)
{
    add({ "500", local(2026, 10, 1, 12) }); // real
    add({ "5", local(2026, 10, 2, 12), nullptr, "EUR", "conn_1", "d", /*demo*/ true });
    add({ "6", local(2026, 10, 3, 12), nullptr, "EUR", "conn_1", "d", /*demo*/ true });
    const SalesSummary demoDay = *conn1(SummaryPeriod::daily, local(2026, 10, 4), /*demo*/ true);
    const std::optional<MilestoneReceipt> best = history->bestMilestone(SummaryPeriod::daily, demoDay,
                                                                        local(2026, 10, 4));
    ASSERT_TRUE(best);
    EXPECT_TRUE(history->delivered().count(
        QStringLiteral("best-conn_1-EUR-true-Daily-%1.0").arg(local(2026, 10, 3).toSecsSinceEpoch())));
}

// When saving the delivered ID fails, the result carries no milestone, flags saveFailed and leaves
// a storage message. Nothing counts as delivered, so once saves work again the same milestone
// comes back.
TEST_F(SummaryTest, BestPeriodThatCannotBeSavedCanBeProducedAgain)
{
    add({ "1", local(2026, 10, 1, 12) });
    add({ "2", local(2026, 10, 2, 12) });
    const SalesSummary day = *conn1(SummaryPeriod::daily, local(2026, 10, 3));
    breakSaves();
    const SalesHistory::BestPeriodResult failed = history->evaluateBestPeriod(SummaryPeriod::daily, day,
                                                                              local(2026, 10, 3));
    EXPECT_FALSE(failed.milestone);
    EXPECT_TRUE(failed.saveFailed);
    EXPECT_TRUE(history->storageMessage());
    mendSaves();
    EXPECT_TRUE(history->bestMilestone(SummaryPeriod::daily, day, local(2026, 10, 3)));
}

} // namespace
