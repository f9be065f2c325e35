// Each check and preview mode of the shell, run as the real program on the
// test's display: it must leave its report with the exact PASS line (or its
// images) in the temp folder it was given. The program never ends by itself;
// the test stops it.
#include "app/AppUpdates.h"
#include "app/CheckModes.h"
#include "receipts/roll/ReceiptNotification.h"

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
    EXPECT_EQ(run.read(report),
              QByteArray("PASS: update download URLs require HTTPS and the Tillory release host/path. "
                         "Manual installation only."));
    // Still running: a check mode never ends the program.
    EXPECT_EQ(run.process.state(), QProcess::Running);
}

TEST_F(CheckModeProcessTest, VerifyLifecycle)
{
    ProgramRun run({ QStringLiteral("--verify-lifecycle") });
    const QString report = run.tempFile(CheckModes::lifecycleReport);
    ASSERT_TRUE(run.waitFor(report));
    EXPECT_EQ(run.read(report),
              QByteArray("PASS: system tray visibility, taskbar activation policy, reopening Settings and "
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
    EXPECT_EQ(
        files,
        (QStringList { "achievement-10-countries.png", "achievement-10-sales.png", "achievement-100-sales.png",
                       "achievement-1k-earned.png", "achievement-best-day.png", "achievement-best-week.png",
                       "achievement-first-international.png", "achievement-first-sale.png", "sale-0.png", "sale-1.png",
                       "sale-2.png", "summary-Daily.png", "summary-Monthly.png", "summary-Weekly.png" }));
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("sale-2.png"))).width(), 1080);
}

// A queue file whose sales hold amounts a decimal cannot multiply (damaged or
// crafted): an ordinary launch releases the queue at once, and used to abort
// there at every start. It keeps running, with those sales kept aside in a file
// of their own.
TEST_F(CheckModeProcessTest, LaunchWithAnUnprintableQueueKeepsRunning)
{
    const auto overflowing = [](const char* number, int second) {
        Order order;
        order.project = QStringLiteral("Shop");
        order.customer = QStringLiteral("ana@example.com");
        order.countryCode = QStringLiteral("SK");
        order.number = QString::fromLatin1(number);
        order.vatRate = *Decimal::fromString("1e100");
        order.date = QDateTime::currentDateTimeUtc().addSecs(second);
        order.provider = QStringLiteral("Stripe");
        order.items = { Order::Item { QStringLiteral("Pro"), 1, *Decimal::fromString("1e100") } };
        order.currency = QStringLiteral("EUR");
        order.serviceID = QStringLiteral("acct_1");
        return ReceiptNotification::sale(order);
    };
    // Offscreen: an ordinary launch shows windows, which would cover those of
    // other tests on the shared display.
    ProgramRun run({}, { QStringLiteral("QT_QPA_PLATFORM=offscreen") }, [&](const QDir& home) {
        home.mkpath(QStringLiteral("data/Coinpost"));
        QFile file(home.filePath(QStringLiteral("data/Coinpost/pending-receipts.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A burst of two, then one alone.
        file.write(PendingSnapshot { 1, { overflowing("a", 0), overflowing("b", 1), overflowing("c", 300) } }.encode());
    });
    const QDir data(QDir(run.home.path()).filePath(QStringLiteral("data/Coinpost")));
    const auto aside = [&] {
        return data.entryList({ QStringLiteral("pending-receipts.json.unprintable-*") }, QDir::Files);
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return aside().size() >= 2 || run.process.state() == QProcess::NotRunning; }, 60000));
    // Given the time to draw whatever it printed.
    QTest::qWait(1500);
    EXPECT_EQ(run.process.state(), QProcess::Running);
    EXPECT_EQ(aside().size(), 2);
    QFile queue(data.filePath(QStringLiteral("pending-receipts.json")));
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    EXPECT_TRUE(PendingSnapshot::decode(queue.readAll()).notifications.empty());
}

} // namespace
