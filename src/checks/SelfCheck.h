#pragma once

#include "core/DodoError.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class Defaults;

// The shared shape of the self-check suites: each runs the program's real
// services against built-in fixtures in throw-away preferences and folders,
// gathers the labels of the expectations that did not hold, and leaves one
// line in a report file of the temp folder:
//   the suite's pass sentence, when nothing failed;
//   "FAIL: " and the labels in the order they were added, joined by the suite's separator;
//   "FAIL: " and the sentence of an error that ended the run early.
// A run never ends the process.
namespace SelfCheck {

struct Suite {
    QString reportFile; // bare name in the temp folder
    QString passSentence; // begins "PASS: "
    QString separator; // between labels
    // The run's other files (images), bare names in the temp folder. They and
    // the report are removed when a run starts, so no earlier verdict or
    // picture can be taken for this run's.
    QStringList outputs;
    // When the report cannot be written the run fails and the FAIL line is
    // tried instead; otherwise a write failure is ignored.
    bool reportWriteIsError = false;
};

// One run: its failure labels and what it must undo when it ends.
//
// A run that waits when the application quits (stopped by a signal or from
// its menu) is never resumed, and what its coroutine holds is never destroyed:
// every run still going undoes its steps as the application quits instead.
class Run {
public:
    Run();
    ~Run(); // undoes whatever is still to undo
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Adds `label` when `condition` is false.
    void check(bool condition, const QString& label);
    void fail(const QString& label);
    const QStringList& failures() const { return failures_; }

    // `undo` runs when the run ends, normally or by an error, newest first.
    // A failing undo is ignored.
    void atExit(std::function<void()> undo);
    // Runs the undo steps now (once).
    void cleanUp();

    // A new preferences suite named `prefix` and a fresh UUID, in the temp
    // folder, removed when the run ends. Throws DodoError when it cannot be made.
    Defaults& throwAwaySuite(const QString& prefix);
    // Name of the newest suite made by throwAwaySuite().
    const QString& suiteName() const { return suiteName_; }
    // The folder `name` in the temp folder; nothing is created. It and
    // everything in it is removed when the run ends.
    QString workingFolder(const QString& name);
    // Puts `keys` of `store` back when the run ends: a stored value as it was
    // now, an unstored key unstored.
    void restoreAtExit(Defaults& store, const QStringList& keys);

private:
    QStringList failures_;
    std::vector<std::function<void()>> undo_;
    std::vector<std::unique_ptr<Defaults>> suites_;
    QString suiteName_;
};

// The line for a run that ended normally with `failures`.
QString reportLine(const Suite& suite, const QStringList& failures);
// The line for a run ended by an error with this sentence.
QString errorLine(const QString& description);
// The sentence of a caught exception.
QString describe(const std::exception& error);

// Removes the report and outputs of an earlier run.
void clearOutputs(const Suite& suite);

// A step of a run that did not end in its time.
class StepTimeout : public DodoError {
public:
    using DodoError::DodoError;
};

// Awaits `step` until it ends, but no longer than `bound`: a step still
// running then throws StepTimeout(`late`), which ends the run with that sentence.
QCoro::Task<> bounded(QCoro::Task<> step, std::chrono::milliseconds bound, QString late);

// Runs `verify` to its end on the calling thread and writes the report.
// Returns the line written (or meant to be written).
QString run(const Suite& suite, const std::function<void(Run&)>& verify);
// The same for a suite that waits on the event loop.
QCoro::Task<QString> runAsync(Suite suite, std::function<QCoro::Task<>(Run&)> verify);

} // namespace SelfCheck
