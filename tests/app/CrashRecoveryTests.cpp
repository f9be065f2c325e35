// A sale received with notify on reaches the roll once, whatever moment the
// process is killed at: a probe process receives it and is killed while one file
// write or another is complete under its temporary name, or right after it
// landed, then the application starts again over the same folder and the
// payment source offers the sale again unless the history already holds it.
#include "CrashProbe.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "receipts/roll/PaperNotifications.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct StopPoint {
    const char* file; // the probe is killed at this file's write
    int write;
    const char* step; // "written" (not yet in place) or "landed"
};

void PrintTo(const StopPoint& stop, std::ostream* os)
{
    *os << (*stop.file ? stop.file : "(never)") << " #" << stop.write << " " << stop.step;
}

class CrashRecovery : public ::testing::TestWithParam<StopPoint> { };

// Runs the probe until it stops at `stop` (then kills it) or ends by itself.
// Returns what it said last: "paused" or "done".
QString runProbe(const QString& folder, const QString& defaultsPath, const StopPoint& stop)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(TILLORY_CRASH_PROBE),
                { folder, defaultsPath, QString::fromLatin1(stop.file), QString::number(stop.write),
                  QString::fromLatin1(stop.step) });
    if (!probe.waitForStarted(10'000))
        return QStringLiteral("not started");
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains('\n') && clock.elapsed() < 60'000 && probe.state() == QProcess::Running) {
        probe.waitForReadyRead(1000);
        said += probe.readAllStandardOutput();
    }
    said += probe.readAllStandardOutput();
    if (probe.state() == QProcess::Running) {
        probe.kill(); // SIGKILL: no clean-up of any kind
        probe.waitForFinished(10'000);
    }
    return QString::fromLatin1(said).trimmed();
}

TEST_P(CrashRecovery, SaleAndMilestonePrintOnce)
{
    const StopPoint stop = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.filePath(QStringLiteral("Coinpost"));
    const QString defaultsPath = temp.filePath(QStringLiteral("defaults.conf"));
    TilloryPreferences::registerDefaults();
    {
        // An earlier run left a history behind.
        Defaults defaults(defaultsPath);
        SalesHistory history(defaults, folder);
    }
    // The user keeps files of their own beside the history and the queue.
    const QStringList users = { "history.json.backup", "history.json.before", "pending-receipts.json.before",
                                "pending-receipts.json.backup.before" };
    for (const QString& name : users) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }

    EXPECT_EQ(runProbe(folder, defaultsPath, stop), *stop.file ? QStringLiteral("paused") : QStringLiteral("done"));

    Defaults defaults(defaultsPath);
    AppDelegate app(crashprobe::environment(defaults, folder));
    PaperNotifications& queue = app.stores().notifications();
    // The next sync offers the sale again unless the history has it.
    if (!app.stores().history().hasImported(crashprobe::saleKey))
        app.wiring().receive(crashprobe::sale(), crashprobe::saleKey, true);

    int sales = 0;
    int milestones = 0;
    for (const ReceiptNotification& entry : queue.queue()) {
        if (const Order* order = entry.order(); order && order->number == crashprobe::sale().number)
            ++sales;
        if (const MilestoneReceipt* milestone = entry.milestoneReceipt(); milestone && milestone->title == "FIRST SALE")
            ++milestones;
    }
    EXPECT_EQ(sales, 1);
    EXPECT_EQ(milestones, 1);
    EXPECT_EQ(app.stores().history().sales().size(), 1u);
    // Nothing an interrupted save left stays behind once both files were saved
    // again, and the user's own files are all there.
    QStringList expected = users
        + QStringList { "history.backup.json", "history.json", "pending-receipts.json",
                        "pending-receipts.json.backup" };
    expected.sort();
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left.join(u' ').toStdString(), expected.join(u' ').toStdString());
    for (const QString& name : users) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == "the user's own") << name.toStdString();
    }
}

// The first start already wrote both history files, so each write counted here
// belongs to receiving the sale.
INSTANTIATE_TEST_SUITE_P(EveryWrite, CrashRecovery,
                         ::testing::Values(StopPoint { "pending-receipts.json.backup", 1, "written" },
                                           StopPoint { "pending-receipts.json.backup", 1, "landed" },
                                           StopPoint { "pending-receipts.json", 1, "written" },
                                           StopPoint { "pending-receipts.json", 1, "landed" },
                                           StopPoint { "history.backup.json", 1, "written" },
                                           StopPoint { "history.backup.json", 1, "landed" },
                                           StopPoint { "history.json", 1, "written" },
                                           StopPoint { "history.json", 1, "landed" }, StopPoint { "", 0, "landed" }));

} // namespace
