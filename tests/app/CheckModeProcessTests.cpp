// Each check and preview mode of the shell, run as the real program on the
// test's display: it must leave its report with the exact PASS line (or its
// images) in the temp folder it was given. The program never ends by itself;
// the test stops it.
#include "app/AppUpdates.h"
#include "app/CheckModes.h"

#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class CheckModeProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }
};

TEST_F(CheckModeProcessTest, VerifyUpdates)
{
    ProgramRun run({ QStringLiteral("--verify-updates") });
    const QString report = run.tempFile(AppUpdates::reportFileName);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), QByteArray("PASS: update download URLs require HTTPS and the Tillory release host/path. "
                                           "Manual installation only."));
    // Still running: a check mode never ends the program.
    EXPECT_EQ(run.process.state(), QProcess::Running);
}

TEST_F(CheckModeProcessTest, VerifyLifecycle)
{
    ProgramRun run({ QStringLiteral("--verify-lifecycle") });
    const QString report = run.tempFile(CheckModes::lifecycleReport);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report), QByteArray("PASS: menu bar visibility, taskbar activation policy, reopening Settings and "
                                           "actual login-item status (0). Login registration was not changed."));
    EXPECT_EQ(run.process.state(), QProcess::Running);
    // The preference was never stored before, and is not stored after.
    QFile settings(QDir(run.home.path()).filePath(QStringLiteral("config/Tillory/Tillory.conf")));
    if (settings.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(settings.readAll().contains("showInMenuBar"));
    }
    // The autostart entry was only read.
    EXPECT_FALSE(QFile::exists(QDir(run.home.path()).filePath(QStringLiteral("config/autostart/tillory.desktop"))));
}

TEST_F(CheckModeProcessTest, VerifySounds)
{
    ProgramRun run({ QStringLiteral("--verify-sounds") });
    const QString report = run.tempFile(CheckModes::soundsReport);
    ASSERT_TRUE(run.waitFor(report));
    const QByteArray line = run.read(report);
    EXPECT_TRUE(line.startsWith("PASS: ka-ching sale and original removal sounds load. Sale: ")) << line.constData();
    EXPECT_TRUE(line.endsWith("s.")) << line.constData();
    EXPECT_EQ(line, QByteArray("PASS: ka-ching sale and original removal sounds load. Sale: 1.28s, removal: 0.42s."));
}

TEST_F(CheckModeProcessTest, PreviewMilestoneAndAchievements)
{
    ProgramRun run({ QStringLiteral("--preview-achievements"), QStringLiteral("--preview-milestone") });
    const QString sheet = run.tempFile(CheckModes::achievementsImage);
    ASSERT_TRUE(run.waitFor(sheet));
    ASSERT_TRUE(run.waitFor(run.tempFile(CheckModes::milestonePreviewImage)));
    const QImage sheetImage(sheet);
    ASSERT_FALSE(sheetImage.isNull());
    EXPECT_EQ(sheetImage.width() * CheckModes::sheetSize.height(), sheetImage.height() * CheckModes::sheetSize.width());
    for (const char* id : { "first-sale", "10-sales", "100-sales", "1k-earned", "first-international", "10-countries",
             "best-day", "best-week" }) {
        const QImage picture(run.tempFile(QStringLiteral("coinpost-%1.png").arg(QLatin1String(id))));
        EXPECT_FALSE(picture.isNull()) << id;
    }
    EXPECT_FALSE(QImage(run.tempFile(CheckModes::milestonePreviewImage)).isNull());
}

TEST_F(CheckModeProcessTest, ExportHomepage)
{
    QTemporaryDir target;
    const QString folder = target.filePath(QStringLiteral("new/site images"));
    ProgramRun run({ QStringLiteral("--export-homepage"), folder });
    ASSERT_TRUE(run.waitFor(QDir(folder).filePath(QStringLiteral("achievement-best-week.png"))));
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, (QStringList { "achievement-10-countries.png", "achievement-10-sales.png", "achievement-100-sales.png",
                         "achievement-1k-earned.png", "achievement-best-day.png", "achievement-best-week.png",
                         "achievement-first-international.png", "achievement-first-sale.png", "sale-0.png", "sale-1.png",
                         "sale-2.png", "summary-Daily.png", "summary-Monthly.png", "summary-Weekly.png" }));
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("sale-2.png"))).width(), 1080);
}

} // namespace
