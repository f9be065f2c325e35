#include "SelfCheck.h"

#include "checks/CheckReports.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace SelfCheck {

namespace {

    // The runs made and not yet destroyed, oldest first.
    std::vector<Run*>& liveRuns()
    {
        static std::vector<Run*> runs;
        return runs;
    }

    // Once per application object: when it quits, every run still going cleans up.
    void cleanUpWhenTheApplicationQuits()
    {
        static QPointer<QCoreApplication> watched;
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || watched == application)
            return;
        watched = application;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] {
            // Newest first, as nested undo steps would run.
            const std::vector<Run*> runs = liveRuns();
            for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                (*it)->cleanUp();
        });
    }

} // namespace

Run::Run()
{
    liveRuns().push_back(this);
    cleanUpWhenTheApplicationQuits();
}

Run::~Run()
{
    std::erase(liveRuns(), this);
    cleanUp();
}

void Run::check(bool condition, const QString& label)
{
    if (!condition)
        failures_.append(label);
}

void Run::fail(const QString& label)
{
    failures_.append(label);
}

void Run::atExit(std::function<void()> undo)
{
    undo_.push_back(std::move(undo));
}

void Run::cleanUp()
{
    // Taken first: an undo step that adds another must not grow the list being walked.
    std::vector<std::function<void()>> steps = std::move(undo_);
    undo_.clear();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // Leftovers in the temp folder are the worst outcome; the verdict stands.
        }
    }
    suites_.clear();
}

Defaults& Run::throwAwaySuite(const QString& prefix)
{
    const QString name = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::unique_ptr<Defaults> suite = Defaults::suite(name, true);
    // A store that cannot keep a value is no store to check against.
    const QString probe = QStringLiteral("selfCheckProbe");
    suite->set(probe, true);
    suite->sync();
    // Its file is made empty before anything is stored: the probe must have reached it.
    const bool usable = QFileInfo(suite->filePath()).size() > 0 && suite->boolean(probe);
    suite->remove(probe);
    if (!usable)
        throw DodoError(QStringLiteral("The throw-away preferences could not be created."));
    Defaults* store = suite.get();
    suites_.push_back(std::move(suite));
    suiteName_ = name;
    // Removed with its file when the run ends.
    atExit([this, store] {
        auto it = std::find_if(suites_.begin(), suites_.end(),
                               [store](const std::unique_ptr<Defaults>& suite) { return suite.get() == store; });
        if (it != suites_.end())
            suites_.erase(it);
    });
    return *store;
}

QString Run::workingFolder(const QString& name)
{
    const QString path = QDir(Paths::tempFolder()).filePath(name);
    atExit([path] { QDir(path).removeRecursively(); });
    return path;
}

void Run::restoreAtExit(Defaults& store, const QStringList& keys)
{
    std::vector<std::pair<QString, std::optional<QVariant>>> saved;
    for (const QString& key : keys)
        saved.emplace_back(key, store.isStored(key) ? std::optional<QVariant>(store.value(key)) : std::nullopt);
    atExit([&store, saved] {
        for (const auto& [key, value] : saved) {
            if (value)
                store.set(key, *value);
            else
                store.remove(key);
        }
        store.sync();
    });
}

QString reportLine(const Suite& suite, const QStringList& failures)
{
    if (failures.isEmpty())
        return suite.passSentence;
    return QStringLiteral("FAIL: ") + failures.join(suite.separator);
}

QString errorLine(const QString& description)
{
    return QStringLiteral("FAIL: ") + description;
}

QString describe(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const DodoError*>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

void clearOutputs(const Suite& suite)
{
    CheckReports::removeTemp(suite.reportFile);
    for (const QString& output : suite.outputs)
        CheckReports::removeTemp(output);
}

namespace {

    QString reportCannotBeWritten()
    {
        return QStringLiteral("The report could not be written.");
    }

    // Writes the verdict of a run that ended normally; throws when the suite
    // counts an unwritten report as a failure.
    QString writeVerdict(const Suite& suite, const Run& run)
    {
        const QString line = reportLine(suite, run.failures());
        if (!CheckReports::writeTemp(suite.reportFile, line.toUtf8()) && suite.reportWriteIsError)
            throw DodoError(reportCannotBeWritten());
        return line;
    }

    QString writeError(const Suite& suite, Run& run, const QString& description)
    {
        run.cleanUp();
        const QString line = errorLine(description);
        CheckReports::writeTemp(suite.reportFile, line.toUtf8());
        return line;
    }

} // namespace

namespace {

    // How a bounded step tells its waiter that it ended.
    class StepEnd : public QObject {
        Q_OBJECT
    public:
        bool ended = false;
        std::exception_ptr error;

    Q_SIGNALS:
        void done();
    };

    QCoro::Task<> follow(QCoro::Task<> step, std::shared_ptr<StepEnd> end)
    {
        try {
            co_await std::move(step);
        } catch (...) {
            end->error = std::current_exception();
        }
        end->ended = true;
        Q_EMIT end->done();
    }

} // namespace

QCoro::Task<> bounded(QCoro::Task<> step, std::chrono::milliseconds bound, QString late)
{
    const auto end = std::make_shared<StepEnd>();
    // Runs up to its first wait here; it keeps `end` alive if it outlasts the bound.
    follow(std::move(step), end);
    if (!end->ended)
        co_await qCoro(end.get(), &StepEnd::done, bound);
    if (!end->ended)
        throw StepTimeout(late);
    if (end->error)
        std::rethrow_exception(end->error);
}

QString run(const Suite& suite, const std::function<void(Run&)>& verify)
{
    clearOutputs(suite);
    Run run;
    try {
        verify(run);
        const QString line = writeVerdict(suite, run);
        run.cleanUp();
        return line;
    } catch (const std::exception& error) {
        return writeError(suite, run, describe(error));
    } catch (...) {
        return writeError(suite, run, QStringLiteral("The check stopped on an unknown error."));
    }
}

QCoro::Task<QString> runAsync(Suite suite, std::function<QCoro::Task<>(Run&)> verify)
{
    clearOutputs(suite);
    Run run;
    std::optional<QString> description;
    try {
        co_await verify(run);
        const QString line = writeVerdict(suite, run);
        run.cleanUp();
        co_return line;
    } catch (const std::exception& error) {
        description = describe(error);
    } catch (...) {
        description = QStringLiteral("The check stopped on an unknown error.");
    }
    co_return writeError(suite, run, *description);
}

} // namespace SelfCheck

#include "SelfCheck.moc"
