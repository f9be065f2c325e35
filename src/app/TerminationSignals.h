#pragma once

class QObject;

// By default SIGTERM, SIGINT and SIGHUP end the process on the spot. A check
// launch keeps its history and preferences in throw-away files of the temp
// folder, which it removes only as it quits and ends: there these signals end
// the event loop instead, and the launch leaves nothing of its own behind.
namespace TerminationSignals {

// From now on the three signals quit the application (once it runs its event
// loop). Call once, on the main thread, after the application object exists;
// `parent` owns what listens for them.
void quitOnTermination(QObject* parent);

} // namespace TerminationSignals
