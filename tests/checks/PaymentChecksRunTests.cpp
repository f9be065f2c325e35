// The payment self-check as the real program on the test's display: the exact
// PASS line and the refund-summary picture, and a fault put in on purpose
// reported under the label of the property it breaks.
#include "checks/PaymentChecks.h"

#include "ProgramRun.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PaymentChecksRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }

    // The run's throw-away preferences and working folder.
    static QStringList leftovers(const ProgramRun& run)
    {
        return run.leftovers({ PaymentChecks::suitePrefix + QLatin1Char('*') });
    }
};

TEST_F(PaymentChecksRunTest, PassesAndLeavesTheRefundSummaryPicture)
{
    ProgramRun run({ QStringLiteral("--verify-payments") });
    const QString report = run.tempFile(PaymentChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), PaymentChecks::passSentence.toUtf8());
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(report).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // The receipt as shared: four times the paper's 270 points.
    const QImage picture(run.tempFile(PaymentChecks::refundSummaryImage));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 1080);
    EXPECT_GT(picture.height(), picture.width());

    const QStringList left = leftovers(run);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
    // Nothing of the run reached the user's own preferences.
    EXPECT_FALSE(QFile::exists(QDir(run.home.path()).filePath(QStringLiteral("config/Tillory/Tillory.conf"))));
    // Ended, the launch leaves the report and the picture alone.
    EXPECT_EQ(run.endAndListTemp(), (QStringList { "coinpost-payment-check.txt", "coinpost-refund-summary.png" }));
}

TEST_F(PaymentChecksRunTest, AWriteRequestFailsTheReadOnlyCheckAlone)
{
    ProgramRun run({ QStringLiteral("--verify-payments") },
                   { QString::fromLatin1(PaymentChecks::faultVariable) + QStringLiteral("=write-request") });
    const QString report = run.tempFile(PaymentChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), QByteArray("FAIL: Providers use only GET and pin Stripe schema"));
    const QStringList left = leftovers(run);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// A Stripe source whose cursor never reaches the service gets its first page
// again and stops: reported first under the paging label, then under each
// label whose data that sync should have brought, never as a sentence that
// hides them.
TEST_F(PaymentChecksRunTest, ALostStripeCursorFailsUnderThePagingLabel)
{
    ProgramRun run({ QStringLiteral("--verify-payments") },
                   { QString::fromLatin1(PaymentChecks::faultVariable) + QStringLiteral("=stripe-cursor") });
    const QString report = run.tempFile(PaymentChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report),
              QByteArray("FAIL: Stripe paginated charges import, Stripe MRR handles quantities, discounts, annual "
                         "plans, currencies and usage exclusion, Refund tax is allocated proportionally, Refund-only "
                         "summary missing, Stripe payment and refund deduplication, Stripe cancellation removes old "
                         "MRR, Refunds and subscriptions survive restart"));
    const QStringList left = leftovers(run);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

} // namespace
