// The self-check and preview modes run as the real program on the test's
// display: each must leave its exact PASS line, or its pictures at their sizes,
// in the temp folder it was given, and only owner-readable files there.
#include "checks/PostCheck.h"
#include "checks/PreviewModes.h"
#include "checks/RollCheck.h"
#include "checks/SettingsChecks.h"

#include "ProgramRun.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class CheckModeRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }

    static unsigned mode(const QString& path)
    {
        struct stat status { };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
};

TEST_F(CheckModeRunsTest, VerifySettingsPassesInAnyTimeZoneAndLeavesItsFiveReceipts)
{
    // A zone whose midnights are far from the fixtures' own.
    ProgramRun run({ QStringLiteral("--verify-settings") }, { QStringLiteral("TZ=Pacific/Auckland") });
    const QString report = run.tempFile(SettingsChecks::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), SettingsChecks::passSentence.toUtf8());
    EXPECT_EQ(mode(report), 0600u);
    for (const QString& name : SettingsChecks::imageNames()) {
        const QImage image(run.tempFile(SettingsChecks::imageFile(name)));
        EXPECT_EQ(image.width(), 1080) << name.toStdString();
    }
    // The minimal receipt is the shortest; the pictures are the receipts as shared.
    EXPECT_LT(QImage(run.tempFile(SettingsChecks::imageFile(QStringLiteral("minimal")))).height(),
              QImage(run.tempFile(SettingsChecks::imageFile(QStringLiteral("thermal")))).height());
    // No throw-away preferences or working folder of the run are left.
    const QStringList left = QDir(run.tempFile(QString()))
                                 .entryList({ QStringLiteral("Tillory.SettingsChecks.*") },
                                            QDir::AllEntries | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
    // The receipt options it set and reset never reached the user's own preferences.
    EXPECT_FALSE(QFile::exists(QDir(run.home.path()).filePath(QStringLiteral("config/Tillory/Tillory.conf"))));
    // Ended, it leaves its report and five pictures alone: not the launch's preferences or history.
    EXPECT_EQ(run.endAndListTemp(),
              (QStringList { "vantrel-clean-private.png", "vantrel-minimal.png", "vantrel-private-milestone.png",
                             "vantrel-private-summary.png", "vantrel-settings-check.txt", "vantrel-thermal.png" }));
}

TEST_F(CheckModeRunsTest, VerifyRollPassesAndLeavesOnlyItsReport)
{
    ProgramRun run({ QStringLiteral("--verify-roll") });
    const QString report = run.tempFile(RollCheck::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), RollCheck::passLine.toUtf8());
    EXPECT_EQ(run.process.state(), QProcess::Running);
    // The launch's own history and preferences went with it.
    EXPECT_EQ(run.endAndListTemp(), QStringList { QStringLiteral("slipdock-roll-check.txt") });
}

TEST_F(CheckModeRunsTest, VerifyRollFailsOnARollItDidNotSetUp)
{
    // A fourth receipt on the roll: the stack is not the three the check hangs.
    ProgramRun run({ QStringLiteral("--verify-roll"), QStringLiteral("--preview") });
    const QString report = run.tempFile(RollCheck::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), RollCheck::failLine.toUtf8());
}

TEST_F(CheckModeRunsTest, SnapshotSettingsWritesStatusAndWindowPicture)
{
    ProgramRun run({ QStringLiteral("--snapshot-settings") });
    const QString picture = run.tempFile(PreviewModes::settingsImageFile);
    ASSERT_TRUE(run.waitFor(picture));
    // Launch at login is on by default, and the autostart entry has no message.
    EXPECT_EQ(run.read(run.tempFile(PreviewModes::loginStatusFile)), QByteArray("Enabled"));
    const QImage image(picture);
    EXPECT_GT(image.width(), 600);
    EXPECT_GT(image.height(), 400);
    // It may show connection names and revenue.
    EXPECT_EQ(mode(picture), 0600u);
}

TEST_F(CheckModeRunsTest, SettingsAloneWritesNoSnapshot)
{
    // A stale snapshot from an earlier run stays as it was: this launch takes none.
    ProgramRun run({ QStringLiteral("--settings") });
    QTest::qWait(1500);
    EXPECT_FALSE(QFile::exists(run.tempFile(PreviewModes::loginStatusFile)));
    EXPECT_FALSE(QFile::exists(run.tempFile(PreviewModes::settingsImageFile)));
}

TEST_F(CheckModeRunsTest, PreviewSummaryWritesTheSaleAndFourPeriodPictures)
{
    ProgramRun run({ QStringLiteral("--preview-summary") });
    ASSERT_TRUE(run.waitFor(run.tempFile(PreviewModes::summaryPreviewFile(SummaryPeriod::yearly))));
    const QImage sale(run.tempFile(PreviewModes::salePreviewFile));
    EXPECT_EQ(sale.size(), QSize(900, 1400));
    for (SummaryPeriod period : SummaryPeriods::all) {
        const QImage summary(run.tempFile(PreviewModes::summaryPreviewFile(period)));
        EXPECT_EQ(summary.size(), QSize(900, 1600)) << SummaryPeriods::rawValue(period).toStdString();
        // White canvas around the receipt.
        EXPECT_EQ(summary.pixelColor(5, 5), QColor(Qt::white));
    }
    // The receipt stands in the middle, its shadow clear of the edges.
    const QColor middle = sale.pixelColor(450, 700);
    EXPECT_GT(middle.alpha(), 250);
    EXPECT_EQ(sale.pixelColor(20, 700), QColor(Qt::white));
}

TEST_F(CheckModeRunsTest, VerifyPostPassesAndLeavesItsPreviewsAndTheEditorPictures)
{
    ProgramRun run({ QStringLiteral("--verify-post") });
    const QString report = run.tempFile(PostCheck::reportFile);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), PostCheck::passLine.toUtf8());
    EXPECT_EQ(QImage(run.tempFile(PostCheck::rotatedPreviewFile)).size(), QSize(1080, 1080));
    EXPECT_EQ(QImage(run.tempFile(PostCheck::postPreviewFile)).size(), QSize(1080, 1080));
    for (const char* editorPicture : { "slipdock-editor-preview.png", "slipdock-editor-controls.png" })
        EXPECT_TRUE(run.waitFor(run.tempFile(QString::fromLatin1(editorPicture)), 10000)) << editorPicture;
    // Its five files, and nothing of the launch's own history or preferences.
    EXPECT_EQ(run.endAndListTemp(),
              (QStringList { "slipdock-editor-controls.png", "slipdock-editor-preview.png", "slipdock-post-check.txt",
                             "slipdock-post-preview.png", "slipdock-rotated-preview.png" }));
}

} // namespace
