/*
 * Sets the application icon at construction, preferring the theme's "tillory" icon over the copy
 * built into the resources. Any exception that escapes an event is caught and reported as not
 * handled.
 */
#include "Application.h"

#include <exception>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setWindowIcon(icon());
}

QIcon Application::icon()
{
    return QIcon::fromTheme(QStringLiteral("tillory"), QIcon(QStringLiteral(":/icons/tillory.svg")));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}
