// A check launch stopped by SIGTERM, SIGINT or SIGHUP at any point of its run,
// as the real program: once it has ended, only its own report and pictures (or
// nothing) are left in its temp folder, and everything it made there was its
// owner's alone (files 0600, folders 0700) for as long as it existed.
#include "checks/AnalyticsChecks.h"
#include "checks/PaymentChecks.h"

#include "ProgramRun.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

// A moment of a run, as its temp folder shows it: the first time an entry that
// matches `pattern` (a path below the folder, wildcards in any part) exists.
struct StopPoint {
    const char* name;
    QString pattern;
};

struct StopCase {
    const char* check;
    QString option;
    QString report;
    QStringList outputs; // the files the check itself may leave, report included
    StopPoint point;
    int signal;
};

// Named, not dumped as bytes, in the test's listing.
void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.check << " at " << c.point.name << ", signal " << c.signal;
}

std::string caseName(const ::testing::TestParamInfo<StopCase>& info)
{
    const char* signal = info.param.signal == SIGTERM ? "SIGTERM" : info.param.signal == SIGINT ? "SIGINT" : "SIGHUP";
    return std::string(info.param.check) + "_" + info.param.point.name + "_" + signal;
}

bool matches(const QDir& folder, QStringList parts)
{
    if (parts.isEmpty())
        return true;
    const QString part = parts.takeFirst();
    for (const QString& name : folder.entryList({ part }, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (matches(QDir(folder.filePath(name)), parts))
            return true;
    }
    return false;
}

// Entries below `folder` whose mode is wider or narrower than the owner's
// alone, as "name mode".
QStringList notPrivate(const QString& folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status { };
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue; // gone meanwhile
        const unsigned mode = status.st_mode & 07777;
        if (mode != (S_ISDIR(status.st_mode) ? 0700u : 0600u))
            found.append(QDir(folder).relativeFilePath(path) + QLatin1Char(' ') + QString::number(mode, 8));
    }
    return found;
}

std::vector<StopCase> stopCases()
{
    struct Check {
        const char* name;
        QString option;
        QString report;
        QStringList pictures;
        std::vector<StopPoint> points;
    };
    const QString payments = PaymentChecks::suitePrefix + QLatin1Char('*');
    // The settings check is left out: it runs to its end before the program
    // listens to signals again, so no signal lands in the middle of it.
    const Check checks[] = {
        { "Payments",
          QStringLiteral("--verify-payments"),
          PaymentChecks::reportFile,
          { PaymentChecks::refundSummaryImage },
          { { "StoresExist", payments + QStringLiteral(".conf") },
            // The Stripe phase is over.
            { "MidRun", PaymentChecks::refundSummaryImage },
            // The queue phase, the last one, has begun.
            { "NearTheEnd", payments + QStringLiteral("/pending-test.json") } } },
        { "Analytics",
          QStringLiteral("--verify-analytics"),
          AnalyticsChecks::reportFile,
          { AnalyticsChecks::receiptImage },
          { { "StoresExist", AnalyticsChecks::suitePrefix + QStringLiteral("*.conf") },
            // The sign-in phase, the last one that waits.
            { "NearTheEnd", AnalyticsChecks::oauthSuitePrefix + QStringLiteral("*.conf") } } },
    };
    std::vector<StopCase> cases;
    for (const Check& check : checks) {
        for (const StopPoint& point : check.points) {
            for (int signal : { SIGTERM, SIGINT, SIGHUP })
                cases.push_back({ check.name, check.option, check.report, QStringList(check.pictures) << check.report,
                                  point, signal });
        }
    }
    return cases;
}

class StoppedCheckRunTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
    }
};

TEST_P(StoppedCheckRunTest, LeavesOnlyItsOwnPrivateFiles)
{
    const StopCase& c = GetParam();
    ProgramRun run({ c.option });
    ASSERT_TRUE(run.process.waitForStarted());
    const QString temp = run.tempFile(QString());

    // Whatever was seen too open on the way: a mode given after creation shows here.
    QStringList seenOpen;
    const auto look = [&] {
        for (const QString& entry : notPrivate(temp)) {
            if (!seenOpen.contains(entry))
                seenOpen.append(entry);
        }
    };
    // A point the run went past unseen ends the wait with its report.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            look();
            return matches(QDir(temp), c.point.pattern.split(QLatin1Char('/'))) || QFile::exists(run.tempFile(c.report))
                || run.process.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(run.process.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(run.process.processId()), c.signal), 0);
    // It quits as it would from its menu, not killed by the signal.
    ASSERT_TRUE(run.process.waitForFinished(10000)) << "still running";
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);

    EXPECT_TRUE(seenOpen.isEmpty()) << seenOpen.join(QStringLiteral(", ")).toStdString();
    const QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList foreign;
    for (const QString& name : left) {
        if (!c.outputs.contains(name))
            foreign.append(name);
    }
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(QLatin1Char(' ')).toStdString();
    const QStringList open = notPrivate(temp);
    EXPECT_TRUE(open.isEmpty()) << open.join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ChecksSignalsAndPoints, StoppedCheckRunTest, ::testing::ValuesIn(stopCases()), caseName);

} // namespace
