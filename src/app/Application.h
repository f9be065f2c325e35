#pragma once

#include <QApplication>
#include <QIcon>

// The application object. Every event handler, timer and slot runs inside
// notify(); an exception one of them lets out would end the process (and, for
// data read again at each start, every later start too). Each entry point
// handles its own failures; this is the last stop, where one that got through
// is dropped and the event counts as not handled.
class Application : public QApplication {
    Q_OBJECT
public:
    // Sets the icon of the application and its windows.
    Application(int& argc, char** argv);

    // The icon installed with the application (the desktop's icon theme finds
    // it by the desktop file's name), else the copy built into the program.
    static QIcon icon();

    bool notify(QObject* receiver, QEvent* event) override;
};
