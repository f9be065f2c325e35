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
    // What a launch does after claim().
    enum class Claim {
        runHere, // no instance answered: this one runs (and listens when it could)
        alreadyRunning, // one of ours answered and was asked to come forward
        refused, // the socket's folder is not private to the user: problem() says why
    };

    // This user's socket (defaultSocketPath()); outside $XDG_RUNTIME_DIR its
    // folder is made and vouched for by claim().
    explicit SingleInstance(QObject* parent = nullptr);
    // `socketPath` is the socket's file. Only a process of user `owner` (this
    // user by default) counts as a running instance.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    SingleInstance(QString socketPath, uid_t owner, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket lives in $XDG_RUNTIME_DIR (private to the user by the desktop's
    // rules); without one, in a folder of the user's own in the temp folder.
    static QString defaultSocketPath();
    // Makes `folder` (mode 0700) when it is missing. Empty when it is a real
    // folder, not a link, of user `owner` that nobody else may enter or change;
    // otherwise the reason, for the user.
    static QString privateFolderProblem(const QString& folder, uid_t owner);

    // Decides the launch: refused when the socket's folder cannot be trusted;
    // else asks a running instance to reopen; else starts listening.
    Claim claim(int timeoutMs = 1000);
    // Why claim() refused, for the user; empty otherwise.
    const QString& problem() const { return problem_; }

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
    // The folder claim() vouches for first; empty inside $XDG_RUNTIME_DIR.
    QString privateFolder_;
    uid_t owner_;
    QString problem_;
    QLocalServer* server_ = nullptr;
};
