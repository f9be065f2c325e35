/*
 * Drives SummaryScheduler against the SalesHistory and Defaults from the SummaryTest fixture. Each
 * delivered summary and milestone is recorded as one text line, so a test can compare the exact
 * order of deliveries. A test usually stores boundaries through startAt, adds sales, then calls
 * refresh at a later local time. It then checks the events, the stored boundaries and the timer.
 * Two tests let the timer or a faked resume-from-sleep bus signal trigger the refresh instead,
 * with Clock's test hook supplying the current time.
 */
#include "HistoryTestSupport.h"

#include "core/Clock.h"
#include "ledger/SummaryScheduler.h"
#include "platform/SystemWake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

using namespace historytest;

namespace {

// Owns the scheduler under test and the events list that its two callbacks append to.
class SchedulerTest : public SummaryTest {
protected:
    void SetUp() override
    {
        SummaryTest::SetUp();
        // Built after the base SetUp so that history and defaults already exist when the scheduler
        // is constructed from them.
        scheduler = makeScheduler();
    }
    void TearDown() override
    {
        // Reset first, so the scheduler is gone before the base fixture tears down the history and
        // defaults it was constructed with.
        scheduler.reset();
        // Passes an empty function so that a fake time installed by one test does not carry into
        // later tests.
        Clock::setNowForTesting({});
        SummaryTest::TearDown();
    }

    // A summary is logged as period name, currency and the period start as day.month in the system
    // zone. A milestone is logged as title and currency. A null wake gives a scheduler with no
    // resume-from-sleep source.
    std::unique_ptr<SummaryScheduler> makeScheduler(SystemWake* wake = nullptr)
    {
        return std::make_unique<SummaryScheduler>(
            *history, *defaults,
            [this](const SalesSummary& s) {
                events << QStringLiteral("%1 %2 %3")
                              .arg(SummaryPeriods::rawValue(s.period), s.currency,
                                   s.date.toTimeZone(QTimeZone::systemTimeZone()).toString("dd.MM."));
            },
            [this](const MilestoneReceipt& m) { events << QStringLiteral("%1 %2").arg(m.title, m.currency); }, wake);
    }
    // Reads back the stored boundary for a period. An absent or non-date value converts to an
    // invalid QDateTime.
    QDateTime boundary(SummaryPeriod period) const
    {
        return defaults->value(SummaryScheduler::boundaryKey(period)).toDateTime();
    }
    // Boundaries as a refresh at `now` leaves them, without delivering anything.
    void startAt(const QDateTime& now)
    {
        // With all three keys removed, the refresh behaves like a first run, which only records
        // the current period starts.
        for (SummaryPeriod period : { SummaryPeriod::daily, SummaryPeriod::weekly, SummaryPeriod::monthly })
            defaults->remove(SummaryScheduler::boundaryKey(period));
        scheduler->refresh(now);
        // ASSERT inside a void helper returns only from the helper, so the caller keeps running
        // after a failure here.
        ASSERT_TRUE(events.isEmpty());
    }

    std::unique_ptr<SummaryScheduler> scheduler;
    QStringList events;
};

TEST_F(SchedulerTest, FirstRefreshOnlyStoresTheCurrentPeriods)
{
    add({ "10", local(2026, 10, 6, 12) });
    // No boundaries are stored yet, so this refresh records the start of the day, of its
    // Monday-based week and of the month. It delivers nothing, even though a sale lies in the
    // previous day.
    scheduler->refresh(local(2026, 10, 7, 15, 30)); // a Wednesday
    EXPECT_TRUE(events.isEmpty());
    defaults->sync();
    const Defaults reread(defaults->filePath());
    EXPECT_EQ(reread.value("summaryBoundary.Daily").toDateTime(), local(2026, 10, 7));
    EXPECT_EQ(reread.value("summaryBoundary.Weekly").toDateTime(), local(2026, 10, 5));
    EXPECT_EQ(reread.value("summaryBoundary.Monthly").toDateTime(), local(2026, 10, 1));
    // The next midnight is eight and a half hours away, yet the interval is one hour, so the timer
    // is capped at an hour.
    EXPECT_TRUE(scheduler->isTimerActive());
    EXPECT_EQ(scheduler->timerInterval(), 3600 * 1000);

    scheduler->refresh(local(2026, 10, 7, 23, 30));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(scheduler->timerInterval(), 30 * 60 * 1000) << "aimed at midnight";
    // Half a second before midnight would give 500 ms, but the interval is raised to one second.
    scheduler->refresh(local(2026, 10, 7, 23, 59, 59, 500));
    EXPECT_EQ(scheduler->timerInterval(), 1000) << "never less than a second";
}

TEST_F(SchedulerTest, MidnightIntoMondayDeliversDailyThenWeekly)
{
    add({ "10", local(2026, 10, 1, 12) });
    add({ "50", local(2026, 10, 4, 12) });
    add({ "5", local(2026, 10, 4, 13), nullptr, "USD" });
    // Boundaries now sit at the start of the Sunday and of its week, so a refresh just after
    // midnight crosses both.
    startAt(local(2026, 10, 4, 23));

    // Daily summaries come first, and EUR's best-day milestone follows its own daily line. Weekly
    // summaries come after them. The 50 EUR day beats the earlier 10 EUR day, so EUR earns a best
    // day, while USD gets none.
    scheduler->refresh(local(2026, 10, 5, 0, 0, 1));
    EXPECT_EQ(events,
              (QStringList { "Daily EUR 04.10.", "BEST DAY EUR", "Daily USD 04.10.", "Weekly EUR 28.09.",
                             "Weekly USD 28.09." }));
    EXPECT_EQ(boundary(SummaryPeriod::daily), local(2026, 10, 5));
    EXPECT_EQ(boundary(SummaryPeriod::weekly), local(2026, 10, 5));

    events.clear();
    scheduler->refresh(local(2026, 10, 5, 9));
    EXPECT_TRUE(events.isEmpty()) << "a second refresh in the same day";

    // On the first of a month the monthly summaries follow the daily ones.
    add({ "1", local(2026, 10, 31, 12) });
    // Entering a new month crosses a day boundary but no week boundary. Only EUR sold on the last
    // day, yet both currencies get a monthly summary. The small sale earns no best day.
    scheduler->refresh(local(2026, 11, 1, 0, 0, 5));
    EXPECT_EQ(events, (QStringList { "Daily EUR 31.10.", "Monthly EUR 01.10.", "Monthly USD 01.10." }));
}

TEST_F(SchedulerTest, AfterDaysAwayOnlyTheLastDayIsSummarised)
{
    add({ "3", local(2026, 10, 1, 12) });
    add({ "2", local(2026, 10, 2, 12) });
    add({ "1", local(2026, 10, 3, 12) });
    // Several day boundaries are crossed at once, but only the day just before the refresh gets a
    // summary.
    startAt(local(2026, 10, 1, 8));
    scheduler->refresh(local(2026, 10, 4, 9));
    EXPECT_EQ(events, QStringList { "Daily EUR 03.10." });
}

TEST_F(SchedulerTest, SwitchedOffSummaryStillEarnsItsBestDay)
{
    add({ "10", local(2026, 10, 1, 12) });
    add({ "50", local(2026, 10, 4, 12) });
    // With daily and weekly summaries switched off, crossing into Monday still yields the best-day
    // milestone but no summary lines.
    defaults->set(TilloryPreferences::dailySummary, false);
    defaults->set(TilloryPreferences::weeklySummary, false);
    startAt(local(2026, 10, 4, 23));
    scheduler->refresh(local(2026, 10, 5, 0, 0, 1));
    EXPECT_EQ(events, QStringList { "BEST DAY EUR" });
}

TEST_F(SchedulerTest, ClockSetBackDeliversNothingAndMovesTheBoundaryBack)
{
    add({ "10", local(2026, 10, 4, 12) });
    // A daily boundary later than now is treated like a clock set back, and a weekly value that is
    // not a date counts as no boundary. Both are replaced by the current period starts without
    // delivering anything.
    defaults->set(SummaryScheduler::boundaryKey(SummaryPeriod::daily), local(2026, 10, 10));
    defaults->set(SummaryScheduler::boundaryKey(SummaryPeriod::weekly), QStringLiteral("not a date"));
    scheduler->refresh(local(2026, 10, 5, 9));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(boundary(SummaryPeriod::daily), local(2026, 10, 5));
    EXPECT_EQ(boundary(SummaryPeriod::weekly), local(2026, 10, 5));
}

TEST_F(SchedulerTest, UnsavedBestDayKeepsTheBoundaryAndIsTriedAgain)
{
    add({ "10", local(2026, 10, 1, 12) });
    add({ "50", local(2026, 10, 4, 12) });
    startAt(local(2026, 10, 4, 23));
    // breakSaves makes saving fail, so the best-day milestone cannot be recorded.
    breakSaves();

    scheduler->refresh(local(2026, 10, 5, 0, 0, 1));
    EXPECT_EQ(events, (QStringList { "Daily EUR 04.10.", "Weekly EUR 28.09." }));
    // The daily boundary stays behind so the milestone is retried, while the weekly boundary
    // advances as usual.
    EXPECT_EQ(boundary(SummaryPeriod::daily), local(2026, 10, 4)) << "kept for the retry";
    EXPECT_EQ(boundary(SummaryPeriod::weekly), local(2026, 10, 5));

    events.clear();
    // While saves still fail, the retry logs nothing: neither the milestone nor a repeated daily
    // summary.
    scheduler->refresh(local(2026, 10, 5, 1));
    EXPECT_TRUE(events.isEmpty()) << "the summary is not printed twice";

    mendSaves();
    // Once saves work again, the next refresh delivers only the milestone and then advances the
    // daily boundary.
    scheduler->refresh(local(2026, 10, 5, 2));
    EXPECT_EQ(events, QStringList { "BEST DAY EUR" });
    EXPECT_EQ(boundary(SummaryPeriod::daily), local(2026, 10, 5));
    events.clear();
    scheduler->refresh(local(2026, 10, 5, 3));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SchedulerTest, TimerRefreshesAtTheBoundary)
{
    add({ "10", local(2026, 10, 4, 12) });
    QDateTime now = local(2026, 10, 4, 23, 59, 59, 500);
    // The scheduler reads the time through Clock, so a timer-driven refresh sees whatever `now`
    // holds when the timer fires.
    Clock::setNowForTesting([&] { return now; });
    // Half a second before midnight, the timer is aimed at its one-second minimum.
    startAt(now);
    // Moved past midnight before the timer fires, so the refresh it triggers crosses the daily and
    // weekly boundaries.
    now = local(2026, 10, 5, 0, 0, 0, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 3000));
    EXPECT_EQ(events, (QStringList { "Daily EUR 04.10.", "Weekly EUR 28.09." }));
    EXPECT_TRUE(scheduler->isTimerActive()) << "aimed again";

    scheduler->stop();
    EXPECT_FALSE(scheduler->isTimerActive());
}

// Amounts in the history whose sum a decimal cannot hold (a damaged or crafted
// file): the refresh runs from a timer and must not throw; that period prints
// nothing and the scheduler stays aimed at the next boundary.
TEST_F(SchedulerTest, SumsBeyondTheDecimalRangeSkipThePeriod)
{
    add({ "7", local(2026, 10, 4, 12) });
    add({ "7", local(2026, 10, 4, 13) });
    // The scheduler is dropped before the history it was built with is replaced.
    scheduler.reset();
    QFile file(mainFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray stored = file.readAll();
    // Both sales are stored with a compact amount field. Each is replaced by a value so large that
    // their sum exceeds what the decimal can hold.
    ASSERT_EQ(stored.count("\"amount\":7,"), 2);
    stored.replace("\"amount\":7,", "\"amount\":6e164,");
    file.resize(0);
    file.write(stored);
    file.close();
    // A new SalesHistory reloads the edited file from the same folder.
    history = std::make_unique<SalesHistory>(*defaults, folder());
    scheduler = makeScheduler();
    startAt(local(2026, 10, 4, 22));
    EXPECT_NO_THROW(scheduler->refresh(local(2026, 10, 5, 8)));
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
    EXPECT_TRUE(scheduler->isTimerActive());
}

TEST_F(SchedulerTest, WakeFromSleepRefreshesUntilStopped)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run through scripts/test-session.sh)";
    // A separate named connection to the same bus stands in for the login manager that sends the
    // sleep signals.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "scheduler-logind");
    // Tests run as parallel processes on one bus: wait while another holds the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.registerService("org.freedesktop.login1"); }, 30000));
    SystemWake wake(bus);
    ASSERT_TRUE(wake.isListening());
    scheduler = makeScheduler(&wake);
    // PrepareForSleep carrying false is the resume half of the login manager's sleep signal.
    auto wakeUp = [&] {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        signal << false;
        fake.send(signal);
    };

    add({ "10", local(2026, 10, 4, 12) });
    QDateTime now = local(2026, 10, 4, 22);
    Clock::setNowForTesting([&] { return now; });
    startAt(now);
    now = local(2026, 10, 5, 8);
    wakeUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 5000));
    EXPECT_EQ(events.first(), QStringLiteral("Daily EUR 04.10."));

    // After stop, a resume signal must not refresh, even though a new day has passed and a sale is
    // waiting.
    scheduler->stop();
    events.clear();
    add({ "10", local(2026, 10, 5, 12) });
    now = local(2026, 10, 6, 8);
    wakeUp();
    QTest::qWait(300);
    EXPECT_TRUE(events.isEmpty()) << "a stopped scheduler no longer listens";

    // Releases the name so that parallel test processes waiting for it can go on.
    fake.unregisterService("org.freedesktop.login1");
    QDBusConnection::disconnectFromBus("scheduler-logind");
}

} // namespace
