#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

// One running Tillory per user. The first launch listens on a local socket in
// the user's private runtime folder; a later launch finds it there, asks it to
// come forward (as reopening an application does) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` is the socket's file; the default is per user. Only a process
    // of user `owner` (this user by default) counts as a running instance.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    SingleInstance(QString socketPath, uid_t owner, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket lives in $XDG_RUNTIME_DIR (private to the user by the desktop's
    // rules); without one, in the temp folder under a name that carries the uid.
    static QString defaultSocketPath();

    // Tells a running instance to reopen. True when one of ours answered; the
    // caller then ends. Whatever answers for another user is not Tillory's to obey.
    bool notifyRunning(int timeoutMs = 1000) const;
    // Starts listening. False when the socket cannot be created (the app then
    // simply runs without the single-instance guard).
    bool listen();

    const QString& socketPath() const { return socketPath_; }

Q_SIGNALS:
    // A second launch asked this instance to come forward.
    void reopenRequested();

private:
    void readRequest(QLocalSocket* socket);

    QString socketPath_;
    uid_t owner_;
    QLocalServer* server_ = nullptr;
};
