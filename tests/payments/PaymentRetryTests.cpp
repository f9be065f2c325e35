/*
 * Tests how PaymentRetry handles repeated failures for each connection key: it counts them in
 * `attempts` and stores the next allowed moment in `dates`. With no delay from the service, the
 * wait doubles from 30 seconds and stops at 900. A delay given by the service replaces the
 * computed wait but still adds to the count. SetUp pins Clock to `now` and TearDown clears it, so
 * every wait can be read exactly from `now`.
 */
#include "net/HTTPClient.h"
#include "payments/PaymentAPI.h"
#include "payments/PaymentRetry.h"

#include "core/Clock.h"
#include "core/DodoError.h"

#include <QTimeZone>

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

    // Reads the stored next-try moment as whole seconds after `now`, so each case can check an
    // exact wait.
    qint64 waitSeconds(const QString& key) const { return now.secsTo(retry.dates.value(key)); }
};

TEST_F(PaymentRetryTest, ConsecutiveFailuresDoubleUpToFifteenMinutes)
{
    const TransportError offline(QNetworkReply::HostNotFoundError, QStringLiteral("offline"));
    // The wait is 30·2^(n−1) seconds: 30, 60, 120, 240, 480, then 960 is held at 900. The last
    // pair shows that a seventh failure keeps the count at 6 and the wait at 900.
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
    // This is the fourth failure, and the service's 120 seconds is used in place of the computed
    // 240.
    retry.failed(QStringLiteral("acct"), PaymentAPIError(QStringLiteral("rate"), 120.0));
    EXPECT_EQ(retry.attempts.value(QStringLiteral("acct")), 4);
    EXPECT_EQ(waitSeconds(QStringLiteral("acct")), 120);
    // A fifth failure without a delay continues the sequence where it stopped.
    retry.failed(QStringLiteral("acct"), PaymentAPIError(QStringLiteral("Stripe could not sync (HTTP 500).")));
    // 480 is 30·2^4, the wait for a fifth attempt.
    EXPECT_EQ(waitSeconds(QStringLiteral("acct")), 480);
}

TEST_F(PaymentRetryTest, ReadyFromTheStoredMomentOnAndPerConnection)
{
    // A key with no recorded failure is ready at any moment.
    EXPECT_TRUE(retry.ready(QStringLiteral("never-seen"), now));
    retry.failed(QStringLiteral("a"), PaymentAPIError(QStringLiteral("x")));
    EXPECT_FALSE(retry.ready(QStringLiteral("a"), now.addSecs(29)));
    EXPECT_TRUE(retry.ready(QStringLiteral("a"), now.addSecs(30)));
    EXPECT_TRUE(retry.ready(QStringLiteral("b"), now));
    EXPECT_FALSE(retry.attempts.contains(QStringLiteral("b")));

    // A failure while backing off (a forced sync) moves the date further out.
    now = now.addSecs(10);
    // At `now` + 10 this is the second failure, so the wait of 60 seconds is measured from the new
    // `now`, not from the first date.
    retry.failed(QStringLiteral("a"), PaymentAPIError(QStringLiteral("x")));
    EXPECT_EQ(retry.dates.value(QStringLiteral("a")), now.addSecs(60));
}

} // namespace
