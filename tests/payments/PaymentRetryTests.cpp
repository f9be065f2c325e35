#include "payments/PaymentHTTP.h"
#include "payments/PaymentRetry.h"
#include "payments/PaymentSource.h"

#include "core/Clock.h"
#include "core/DodoError.h"

#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

class PaymentRetryTest : public ::testing::Test {
protected:
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    PaymentRetry retry;

    void SetUp() override
    {
        Clock::setNowForTesting([this] { return now; });
    }
    void TearDown() override { Clock::setNowForTesting({}); }

    qint64 waitSeconds(const QString& key) const { return now.secsTo(retry.dates.value(key)); }
};

TEST_F(PaymentRetryTest, ConsecutiveFailuresDoubleUpToFifteenMinutes)
{
    const PaymentTransportError offline(QNetworkReply::HostNotFoundError, QStringLiteral("offline"));
    const std::pair<int, qint64> expected[] = { { 1, 30 },  { 2, 60 },  { 3, 120 }, { 4, 240 },
                                                { 5, 480 }, { 6, 900 }, { 6, 900 } };
    for (const auto& [attempts, delay] : expected) {
        retry.failed(QStringLiteral("acct"), offline);
        EXPECT_EQ(retry.attempts.value(QStringLiteral("acct")), attempts);
        EXPECT_EQ(waitSeconds(QStringLiteral("acct")), delay);
    }
}

TEST_F(PaymentRetryTest, ServiceDelayWinsButStillCounts)
{
    const DodoError other(QStringLiteral("The history could not be saved."));
    for (int i = 0; i < 3; ++i)
        retry.failed(QStringLiteral("acct"), other);
    retry.failed(QStringLiteral("acct"), PaymentAPIError(QStringLiteral("rate"), 120.0));
    EXPECT_EQ(retry.attempts.value(QStringLiteral("acct")), 4);
    EXPECT_EQ(waitSeconds(QStringLiteral("acct")), 120);
    // A fifth failure without a delay continues the sequence where it stopped.
    retry.failed(QStringLiteral("acct"), PaymentAPIError(QStringLiteral("Stripe could not sync (HTTP 500).")));
    EXPECT_EQ(waitSeconds(QStringLiteral("acct")), 480);
}

TEST_F(PaymentRetryTest, ReadyFromTheStoredMomentOnAndPerConnection)
{
    EXPECT_TRUE(retry.ready(QStringLiteral("never-seen"), now));
    retry.failed(QStringLiteral("a"), PaymentAPIError(QStringLiteral("x")));
    EXPECT_FALSE(retry.ready(QStringLiteral("a"), now.addSecs(29)));
    EXPECT_TRUE(retry.ready(QStringLiteral("a"), now.addSecs(30)));
    EXPECT_TRUE(retry.ready(QStringLiteral("b"), now));
    EXPECT_FALSE(retry.attempts.contains(QStringLiteral("b")));

    // A failure while backing off (a forced sync) moves the date further out.
    now = now.addSecs(10);
    retry.failed(QStringLiteral("a"), PaymentAPIError(QStringLiteral("x")));
    EXPECT_EQ(retry.dates.value(QStringLiteral("a")), now.addSecs(60));
}

// The poll loop sleeps between sweeps, and a retry becomes due exactly one or
// more sleeps after its failure: a sleep that ended early would find it not yet
// due and put it off by a whole interval. Sleeps started at different moments
// (timers are grouped differently at each) all last their full duration.
TEST(PollSleep, NeverEndsBeforeItsDuration)
{
    using namespace std::chrono;
    constexpr auto duration = 1000ms;
    constexpr std::size_t count = 12;
    std::vector<steady_clock::duration> slept;
    std::vector<QCoro::Task<>> running;
    QEventLoop loop;
    auto sleepOnce = [&]() -> QCoro::Task<> {
        const auto start = steady_clock::now();
        co_await sleepUnlessCancelled(duration, CancelToken());
        slept.push_back(steady_clock::now() - start);
        if (slept.size() == count)
            loop.quit();
    };
    for (std::size_t i = 0; i < count; ++i)
        QTimer::singleShot(static_cast<int>(i) * 9, &loop, [&] { running.push_back(sleepOnce()); });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(slept.size(), count);
    for (const auto& each : slept)
        EXPECT_GE(duration_cast<microseconds>(each).count(), duration_cast<microseconds>(duration).count());
}

} // namespace
