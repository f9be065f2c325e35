// The analytics self-check as the real program on the test's display: the exact
// PASS line and the website receipt's picture, and Google failing a report the
// check expects to succeed, reported under the labels of what it broke.
#include "checks/AnalyticsChecks.h"

#include "ProgramRun.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class AnalyticsChecksRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }

    // An OAuth client file in the run's config folder: the restored OAuth
    // connection then refreshes its token and prints.
    static void addOAuthClient(const QDir& home)
    {
        home.mkpath(QStringLiteral("config/Tillory"));
        QFile file(home.filePath(QStringLiteral("config/Tillory/GoogleOAuthClient.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"installed":{"client_id":"fixture-desktop.apps.googleusercontent.com"}})");
    }

    // The run's throw-away preferences.
    static QStringList leftovers(const ProgramRun& run)
    {
        return run.leftovers(
            { AnalyticsChecks::suitePrefix + QLatin1Char('*'), AnalyticsChecks::oauthSuitePrefix + QLatin1Char('*') });
    }
};

TEST_F(AnalyticsChecksRunTest, PassesAndLeavesTheWebsiteReceipt)
{
    ProgramRun run({ QStringLiteral("--verify-analytics") });
    const QString report = run.tempFile(AnalyticsChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    // The credential store named as this desktop names it: the keyring.
    EXPECT_EQ(run.read(report),
              QByteArray("PASS: GA4 RSA authorization, read-only scope, domain filtering, totals/comparison, "
                         "pages/channels, timezone, queue/migration, restart, errors, keyring failure and disconnect"));

    // The 751-point receipt at twice its size.
    const QImage picture(run.tempFile(AnalyticsChecks::receiptImage));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(540, 1502));

    const QStringList left = leftovers(run);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(QDir(run.home.path()).filePath(QStringLiteral("config/Tillory/Tillory.conf"))));
    // Ended, the launch leaves the report and the picture alone.
    EXPECT_EQ(run.endAndListTemp(), (QStringList { "tillory-analytics-check.txt", "tillory-analytics-receipt.png" }));
}

TEST_F(AnalyticsChecksRunTest, AFailedDailyReportIsReportedUnderItsLabels)
{
    ProgramRun run({ QStringLiteral("--verify-analytics") },
                   { QString::fromLatin1(AnalyticsChecks::faultVariable) + QStringLiteral("=daily-report-500") });
    const QString report = run.tempFile(AnalyticsChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    // Nothing was delivered, so nothing could be queued; and the report's four
    // requests never went out after the refused token.
    EXPECT_EQ(
        run.read(report),
        QByteArray(
            "FAIL: daily totals and previous day; top pages/channels; property timezone; receipt queue round trip; "
            "one connect check and one daily report"));
    const QStringList left = leftovers(run);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST_F(AnalyticsChecksRunTest, WithAnOAuthClientTheRestoredConnectionPrintsToo)
{
    ProgramRun passing({ QStringLiteral("--verify-analytics") }, {}, addOAuthClient);
    ASSERT_TRUE(passing.waitFor(passing.tempFile(AnalyticsChecks::reportFile)));
    EXPECT_EQ(passing.read(passing.tempFile(AnalyticsChecks::reportFile)), AnalyticsChecks::passSentence.toUtf8());

    // The restored connection's report is the one Google refuses.
    ProgramRun failing({ QStringLiteral("--verify-analytics") },
                       { QString::fromLatin1(AnalyticsChecks::faultVariable) + QStringLiteral("=oauth-report-500") },
                       addOAuthClient);
    ASSERT_TRUE(failing.waitFor(failing.tempFile(AnalyticsChecks::reportFile)));
    EXPECT_EQ(failing.read(failing.tempFile(AnalyticsChecks::reportFile)),
              QByteArray("FAIL: restored OAuth connection can fetch a daily report"));
    const QStringList left = leftovers(failing);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

} // namespace
