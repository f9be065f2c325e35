// Receives one sale, as a payment source hands it over, and stops for good right
// after the n-th write of a named file has landed, so the test can kill it there.
// Arguments: data folder, defaults file, file name to stop at (empty: none), n.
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
int seen = 0;

void stopHere(const QString& path)
{
    if (QFileInfo(path).fileName() != stopAt || ++seen != stopAfter)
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
    if (args.size() != 5)
        return 2;
    stopAt = args[3];
    stopAfter = args[4].toInt();
    Paths::setWriteHookForTesting(stopHere);

    Defaults defaults(args[2]);
    TilloryPreferences::registerDefaults();
    AppDelegate delegate(crashprobe::environment(defaults, args[1]));
    delegate.wiring().receive(crashprobe::sale(), crashprobe::saleKey, true);
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return 0;
}
