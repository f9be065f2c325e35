// The shared frame of the self-checks: the three report forms, clean-up on
// every way out, and the report files themselves.
#include "checks/CheckReports.h"
#include "checks/SelfCheck.h"
#include "core/Defaults.h"
#include "core/DodoError.h"

#include "AwaitTask.h"
#include "CheckTestSupport.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

namespace {

// Each test gets its own temp folder, where the suites leave their files.
class SelfCheckTest : public ::testing::Test {
protected:
    // Every test starts from the same suite description: a report name, a pass sentence, the
    // separator that joins failing labels and one output picture.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        suite.reportFile = QStringLiteral("test-check.txt");
        suite.passSentence = QStringLiteral("PASS: everything holds.");
        // With three failing labels the separator gives "FAIL: A; B; C", as the third case below
        // shows.
        suite.separator = QStringLiteral("; ");
        suite.outputs = { QStringLiteral("test-picture.png") };
    }

    // Reads the verdict the last run wrote. A missing file yields "(no report)", so a failed
    // comparison shows that text instead of an empty value.
    QByteArray report() const
    {
        QFile file(temp.filePath(suite.reportFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no report)");
    }
    // Lists every entry in the temp folder, hidden ones included, except the report itself. Tests
    // use it to see whether a run left throw-away stores or folders behind.
    QStringList leftovers() const
    {
        QStringList names = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll(suite.reportFile);
        return names;
    }

    TemporaryTempFolder temp;
    SelfCheck::Suite suite;
};

// A passing check adds nothing to the line. With no failures the pass sentence is written;
// otherwise the line is "FAIL: " followed by the failing labels, in the order they were checked.
TEST_F(SelfCheckTest, ReportFormsFollowTheFailuresInOrder)
{
    struct Case {
        QStringList failing; // labels whose checks fail, in the order they run
        QByteArray line;
    };
    const Case cases[] = {
        { {}, "PASS: everything holds." },
        { { "Summary count" }, "FAIL: Summary count" },
        { { "Summary count", "Amount privacy", "Best day is awarded" },
          "FAIL: Summary count; Amount privacy; Best day is awarded" },
    };
    for (const Case& c : cases) {
        // run returns the same line it writes to the report file, so each case compares both.
        const QString line = SelfCheck::run(suite, [&](SelfCheck::Run& run) {
            run.check(true, QStringLiteral("Holds"));
            for (const QString& label : c.failing)
                run.check(false, label);
        });
        EXPECT_EQ(line.toUtf8(), c.line);
        EXPECT_EQ(report(), c.line);
    }
}

// An exception ends the run and its sentence replaces any labels gathered by fail() before it.
// Restoring keys and deleting the throw-away suite and its working folder still happen.
TEST_F(SelfCheckTest, ThrownErrorReportsOnlyItsSentenceAndEverythingIsUndone)
{
    Defaults store(temp.filePath(QStringLiteral("standard.conf")));
    store.set(QStringLiteral("receiptStyle"), QStringLiteral("Thermal"));
    QString suiteFile;
    QString folder;
    const QString line = SelfCheck::run(suite, [&](SelfCheck::Run& run) {
        // Registered before the changes below, at a point where receiptStyle is stored as Thermal
        // and privacyMode is not stored at all.
        run.restoreAtExit(store, { QStringLiteral("receiptStyle"), QStringLiteral("privacyMode") });
        store.set(QStringLiteral("receiptStyle"), QStringLiteral("Clean"));
        store.set(QStringLiteral("privacyMode"), true);
        // The throw-away store's file and the working folder named after the suite are noted, so
        // the checks after the run can prove both were deleted.
        suiteFile = run.throwAwaySuite(QStringLiteral("Tillory.TestChecks.")).filePath();
        folder = run.workingFolder(run.suiteName());
        // A nested folder means clean-up must remove a non-empty tree, not only an empty
        // directory.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/deep")));
        run.fail(QStringLiteral("Gathered before the error"));
        throw DodoError(QStringLiteral("The fixture folder could not be written."));
    });
    EXPECT_EQ(line, QStringLiteral("FAIL: The fixture folder could not be written."));
    EXPECT_EQ(report(), "FAIL: The fixture folder could not be written.");
    EXPECT_FALSE(QFileInfo::exists(suiteFile));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // A stored key holds its old value again; a key that was not stored is not stored.
    EXPECT_EQ(store.value(QStringLiteral("receiptStyle")).toString(), QStringLiteral("Thermal"));
    EXPECT_FALSE(store.isStored(QStringLiteral("privacyMode")));
    // standard.conf is this test's own store, created outside the run, so it is the one entry
    // allowed to remain.
    EXPECT_EQ(leftovers(), QStringList { QStringLiteral("standard.conf") });
}

// Two runs in a row: each one's stores and folder are gone once its pass report exists. Each run
// gets a fresh suite name that starts with the given prefix.
TEST_F(SelfCheckTest, CleanUpFollowsThePassReportAndEachRunIsNew)
{
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        SelfCheck::run(suite, [&](SelfCheck::Run& run) {
            Defaults& store = run.throwAwaySuite(QStringLiteral("Tillory.TestChecks."));
            store.set(QStringLiteral("dailySummary"), false);
            names.append(run.suiteName());
            ASSERT_TRUE(QDir().mkpath(run.workingFolder(run.suiteName())));
        });
        EXPECT_EQ(report(), "PASS: everything holds.");
        // The message joins whatever remains, so a failure names the leftover entries.
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("Tillory.TestChecks.")));
}

// Stale files are planted before the run. The body, while the run is still in progress, checks
// that the old verdict and the old picture are already gone.
TEST_F(SelfCheckTest, AnEarlierVerdictAndPicturesAreGoneWhenARunStarts)
{
    CheckReports::writeTemp(suite.reportFile, "PASS: everything holds.");
    CheckReports::writeTemp(suite.outputs.front(), "old picture");
    SelfCheck::run(suite, [&](SelfCheck::Run&) {
        EXPECT_FALSE(QFileInfo::exists(temp.filePath(suite.reportFile)));
        EXPECT_FALSE(QFileInfo::exists(temp.filePath(suite.outputs.front())));
        // A plain std::runtime_error also ends the run, and its text becomes the failure sentence
        // "FAIL: stopped".
        throw std::runtime_error("stopped");
    });
    EXPECT_EQ(report(), "FAIL: stopped");
}

TEST_F(SelfCheckTest, AsynchronousRunWaitsForItsStepsAndFailsWhenItsReportCannotBeWritten)
{
    // With reportWriteIsError set, a report that cannot be written turns the verdict into a
    // failure sentence, as the second half of this test shows.
    suite.reportWriteIsError = true;
    // awaitTask returns only once the task has finished, so the check made after the 10 ms sleep
    // still counts toward the verdict.
    const QString line = awaitTask(SelfCheck::runAsync(suite, [](SelfCheck::Run& run) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        run.check(false, QStringLiteral("After waiting"));
    }));
    EXPECT_EQ(line, QStringLiteral("FAIL: After waiting"));
    EXPECT_EQ(report(), "FAIL: After waiting");

    // A folder standing where the report goes: the verdict cannot be written.
    ASSERT_TRUE(QFile::remove(temp.filePath(suite.reportFile)));
    suite.outputs.clear();
    // A directory with a child now occupies the report's name, so a file cannot be written there.
    ASSERT_TRUE(QDir(temp.path()).mkpath(suite.reportFile + QStringLiteral("/blocked")));
    // The body does nothing and would pass, so the failure line can only come from the blocked
    // report.
    const QString blocked = awaitTask(SelfCheck::runAsync(suite, [](SelfCheck::Run&) -> QCoro::Task<> { co_return; }));
    EXPECT_EQ(blocked, QStringLiteral("FAIL: The report could not be written."));
}

// A run waiting when the application quits (a signal, or Quit) is never
// resumed, and its coroutine is never destroyed: its throw-away preferences and
// working folder go as the application quits.
TEST_F(SelfCheckTest, ARunWaitingWhenTheApplicationQuitsTakesItsStoresAlong)
{
    QString suiteFile;
    QString folder;
    bool resumed = false;
    // The returned task is neither kept nor awaited. The assertions below show the body already
    // ran up to its 24-hour sleep by the time runAsync returned.
    SelfCheck::runAsync(suite, [&](SelfCheck::Run& run) -> QCoro::Task<> {
        Defaults& store = run.throwAwaySuite(QStringLiteral("Tillory.TestChecks."));
        store.set(QStringLiteral("dailySummary"), false);
        suiteFile = store.filePath();
        folder = run.workingFolder(run.suiteName());
        QDir().mkpath(folder + QStringLiteral("/deep"));
        co_await QCoro::sleepFor(std::chrono::hours(24));
        resumed = true;
    });
    ASSERT_TRUE(QFileInfo::exists(suiteFile));
    ASSERT_TRUE(QFileInfo::exists(folder));

    // Quit is queued before exec, so the event loop starts, quits on its first pass and returns.
    // The suite file and the folder must be gone without the coroutine ever resuming.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(QFileInfo::exists(suiteFile));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// A bounded step ends when the step does, passes its error on, and a step
// that never ends gives its sentence once the bound has passed.
TEST(SelfCheckBoundedTest, EndsWithTheStepOrAfterTheBound)
{
    using namespace std::chrono_literals;
    const auto sleeping = [](std::chrono::milliseconds time) -> QCoro::Task<> { co_await QCoro::sleepFor(time); };
    const auto started = std::chrono::steady_clock::now();
    // A 30 s bound against a 20 ms step: the step ends first, so no StepTimeout is thrown.
    EXPECT_NO_THROW(awaitTask(SelfCheck::bounded(sleeping(20ms), 30s, QStringLiteral("late"))));
    // Ended on the step's end, not on the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    const auto failing = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(5ms);
        throw DodoError(QStringLiteral("refused"));
    };
    // The step's own error must come through as it was thrown, not as a StepTimeout, hence the
    // separate catch that fails the test.
    try {
        awaitTask(SelfCheck::bounded(failing(), 30s, QStringLiteral("late")));
        ADD_FAILURE() << "the step's error was lost";
    } catch (const SelfCheck::StepTimeout&) {
        ADD_FAILURE() << "reported as late";
    } catch (const DodoError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("refused"));
    }

    try {
        // A step sleeping an hour against a 50 ms bound throws StepTimeout carrying the sentence
        // passed as the third argument.
        awaitTask(SelfCheck::bounded(sleeping(1h), 50ms, QStringLiteral("The step did not end.")));
        ADD_FAILURE() << "a step that never ends was waited for";
    } catch (const SelfCheck::StepTimeout& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The step did not end."));
    }
    // A step that ended at once needs no waiting.
    EXPECT_NO_THROW(awaitTask(SelfCheck::bounded([]() -> QCoro::Task<> { co_return; }(), 0ms, QStringLiteral("late"))));
}

// MARK: Report files

TEST(CheckReportsTest, ReplacesAPlantedLinkInsteadOfFollowingIt)
{
    // A symlink planted at the report name points into another folder. writeInto must replace the
    // link with a regular file and leave the link's target unchanged.
    QTemporaryDir shared;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("important.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString name = QStringLiteral("tillory-updates-check.txt");
    ASSERT_TRUE(QFile::link(victim, shared.filePath(name)));

    EXPECT_TRUE(CheckReports::writeInto(shared.path(), name, "PASS"));
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(victimFile.readAll(), "keep me");
    const QFileInfo written(shared.filePath(name));
    EXPECT_FALSE(written.isSymLink());
    QFile report(written.filePath());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), "PASS");
    // Only its owner reads it: pictures and reports may show connection names and revenue.
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(written.filePath()).constData(), &status), 0);
    // Only permission bits are compared. 0600 means read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Nothing but the report is left behind.
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList { name });

    // Only bare names of our own.
    EXPECT_FALSE(CheckReports::writeInto(shared.path(), QStringLiteral("../escape.txt"), "x"));
    // ".." and an empty name are refused like a name with a separator, and each call returns
    // false.
    EXPECT_FALSE(CheckReports::writeInto(shared.path(), QStringLiteral(".."), "x"));
    EXPECT_FALSE(CheckReports::writeInto(shared.path(), QString(), "x"));
    // The parent of the shared folder, where "../escape.txt" would resolve, must not hold the
    // file.
    EXPECT_FALSE(QFile::exists(QFileInfo(shared.path()).dir().filePath(QStringLiteral("escape.txt"))));
}

} // namespace
