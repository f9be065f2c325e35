// Receives one sale, as a payment source hands it over, and stops for good at
// the n-th write of a named file, so the test can kill it there: once the new
// content is complete under its temporary name ("written"), or once it replaced
// the file ("landed").
// Arguments: data folder, defaults file, file name to stop at (empty: none), n, step.
#include "CrashProbe.h"

#include "core/Defaults.h"
#include "core/Paths.h"
#include "ledger/Preferences.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace {

QString stopAt;
int stopAfter = 0;
Paths::WriteStep stopStep = Paths::WriteStep::landed;
int seen = 0;

void stopHere(const QString& path, Paths::WriteStep step)
{
    if (step != stopStep || QFileInfo(path).fileName() != stopAt || ++seen != stopAfter)
        return;
    std::fputs("paused\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6)
        return 2;
    stopAt = args[3];
    stopAfter = args[4].toInt();
    stopStep = args[5] == QLatin1String("written") ? Paths::WriteStep::written : Paths::WriteStep::landed;
    Paths::setWriteHookForTesting(stopHere);

    Defaults defaults(args[2]);
    TilloryPreferences::registerDefaults();
    AppDelegate delegate(crashprobe::environment(defaults, args[1]));
    delegate.wiring().receive(crashprobe::sale(), crashprobe::saleKey, true);
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return 0;
}
