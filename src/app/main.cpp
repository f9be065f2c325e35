#include "AppDelegate.h"
#include "Application.h"
#include "LaunchRules.h"
#include "MenuActions.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QApplication>
#include <QTimer>
#include <QUuid>

#include <sys/stat.h>

int main(int argc, char** argv)
{
    TilloryPreferences::registerDefaults();

    // The roll places its own window and stays above others, which Wayland does
    // not let a client do: run on X11 (XWayland in a Wayland session) unless the
    // user chose a platform. Without any X server, Wayland is still better than
    // not starting at all.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillory"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tillory"));
    // A tray application: closing its windows never ends it, only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Tillory per user. Launching it again brings the running one forward;
    // check and preview launches run on their own, on their own throw-away files.
    SingleInstance instance;
    if (LaunchRules::isCheckMode(QCoreApplication::arguments())) {
        // Everything it makes in the shared temp folder is its owner's alone from
        // the moment it exists, down to the lock files of the preferences library.
        ::umask(S_IRWXG | S_IRWXO);
        // Stopped, it still takes its throw-away files with it: listening before it makes any.
        TerminationSignals::quitOnTermination(&app);
        // Checks set and reset preferences freely: none of it may reach the user's own.
        Defaults::useThrowAwayStandard(QStringLiteral("Tillory.CheckLaunch.")
                                       + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    } else {
        switch (instance.claim()) {
        case SingleInstance::Claim::alreadyRunning:
            return 0;
        case SingleInstance::Claim::refused:
            // Unguarded, a second launch would share the history and the queue with the first.
            MenuActions::notice(QStringLiteral("Tillory could not start"), instance.problem());
            return 1;
        case SingleInstance::Claim::runHere:
            break;
        }
    }

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
