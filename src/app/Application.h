#pragma once

#include <QApplication>

// The application object. Every event handler, timer and slot runs inside
// notify(); an exception one of them lets out would end the process (and, for
// data read again at each start, every later start too). Each entry point
// handles its own failures; this is the last stop, where one that got through
// is dropped and the event counts as not handled.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
