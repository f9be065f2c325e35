#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace TerminationSignals {

namespace {

    // The handler only writes a byte (never blocking): all else waits for the event loop.
    int pipeEnds[2] = { -1, -1 };

    void noteSignal(int)
    {
        const int interrupted = errno; // the interrupted code may be about to read it
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
        errno = interrupted;
    }

} // namespace

void quitOnTermination(QObject* parent)
{
    if (pipeEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    auto* notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(pipeEnds[1], &byte, 1);
        QCoreApplication::quit();
    });

    struct sigaction action { };
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

} // namespace TerminationSignals
