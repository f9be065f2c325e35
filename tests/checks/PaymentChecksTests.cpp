// The payment self-check in this process, with a short bound on its steps:
// fixtures that never answer end the run with one report naming the step, and
// nothing of the run is left.
#include "checks/PaymentChecks.h"

#include "AwaitTask.h"
#include "CheckTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(PaymentChecksTest, FixturesThatNeverAnswerEndTheRunWithinItsBound)
{
    TemporaryTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    qputenv(PaymentChecks::faultVariable, "no-answer");

    QString line;
    // Far below the test's own limit: a run that waited on the fixtures would not end.
    EXPECT_NO_THROW(line = awaitTask(PaymentChecks::run(std::chrono::milliseconds(300)), 20'000));
    EXPECT_EQ(line, QStringLiteral("FAIL: The Dodo Payments source did not finish connecting in time."));
    QFile report(QDir(temp.path()).filePath(QStringLiteral("coinpost-payment-check.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), QByteArray("FAIL: The Dodo Payments source did not finish connecting in time."));
    // Only the report: the run's preferences and working folder are gone.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList { QStringLiteral("coinpost-payment-check.txt") });

    qunsetenv(PaymentChecks::faultVariable);
}

} // namespace
