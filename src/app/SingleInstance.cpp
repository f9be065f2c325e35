/*
 * Keeps one instance per user with a local socket. claim checks the fallback folder when there is
 * no runtime folder, then tries to send the reopen line to whoever listens, and otherwise listens
 * itself. The sender only counts an answer from a peer of the owner's user id. The listener reads
 * one line per client and emits reopenRequested only for the exact command.
 */
#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The only request a second launch can make. Anything else on the socket is ignored.
const QByteArray reopenCommand = QByteArrayLiteral("reopen\n");

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(const QLocalSocket& socket)
{
    // SO_PEERCRED is a Linux socket option. A failed call gives no user, which never equals the
    // owner, so notifyRunning treats it as no instance.
    struct ucred credentials { };
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

// Without a runtime folder the socket goes into a folder of the user's own in the
// shared temp folder, where anyone could otherwise take the socket's name first.
QString fallbackFolder()
{
    // The user id in the name keeps users apart: user 1000 gets tillory-1000 under the temp path.
    return QDir::tempPath() + QStringLiteral("/tillory-%1").arg(::getuid());
}

bool hasRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A set variable that names no existing folder counts as absent, so the socket moves to the
    // fallback folder.
    return !runtime.isEmpty() && QFileInfo(runtime).isDir();
}
} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(defaultSocketPath(), parent)
{
    if (!hasRuntimeFolder())
        privateFolder_ = fallbackFolder();
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(std::move(socketPath), ::getuid(), parent)
{
}

SingleInstance::SingleInstance(QString socketPath, uid_t owner, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , owner_(owner)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    if (hasRuntimeFolder())
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tillory.sock");
    return fallbackFolder() + QStringLiteral("/tillory.sock");
}

QString SingleInstance::privateFolderProblem(const QString& folder, uid_t owner)
{
    const QByteArray path = QFile::encodeName(folder);
    QString reason;
    struct stat status { };
    // mkdir with mode 0700 creates the folder private. An existing one (EEXIST) is let through to
    // the checks below, where lstat sees a link in the folder's place as a link rather than
    // following it.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        reason = QStringLiteral("The folder %1 could not be created: %2.")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (::lstat(path.constData(), &status) != 0) {
        reason = QStringLiteral("The folder %1 could not be read: %2.")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (S_ISLNK(status.st_mode)) {
        reason = QStringLiteral("%1 is a link, not a folder.").arg(folder);
    } else if (!S_ISDIR(status.st_mode)) {
        reason = QStringLiteral("%1 is not a folder.").arg(folder);
    } else if (status.st_uid != owner) {
        reason = QStringLiteral("The folder %1 belongs to another user.").arg(folder);
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = QStringLiteral("Other users can open the folder %1.").arg(folder);
    } else {
        // Reached only for a real folder of the owner with no group or other permission bits: mode
        // 0750 fails here, and 0700 passes.
        return QString();
    }
    return reason
        + QStringLiteral(
               " Tillory keeps the socket that stops it running twice in this folder, which must be a "
               "folder of your own that nobody else can open. Remove or repair it, or start Tillory in a session "
               "that sets XDG_RUNTIME_DIR.");
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs)
{
    // privateFolder_ is empty inside the runtime folder, so a folder problem stops the launch
    // before any socket is touched.
    if (!privateFolder_.isEmpty()) {
        problem_ = privateFolderProblem(privateFolder_, owner_);
        if (!problem_.isEmpty())
            return Claim::refused;
    }
    if (notifyRunning(timeoutMs))
        return Claim::alreadyRunning;
    // The result of listen is ignored, so a launch that cannot listen still runs here.
    listen();
    return Claim::runHere;
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Whoever can reach the socket's folder may bind the name first.
    if (peerUser(socket) != owner_)
        return false;
    socket.write(reopenCommand);
    // The answer depends only on the write finishing within the timeout. The disconnect is waited
    // for but does not change it.
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}

bool SingleInstance::listen()
{
    if (server_)
        return server_->isListening();
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket file to the process's user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server_->listen(socketPath_);
    if (!listening && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket file left by an instance that crashed: nobody answers on it,
        // so it can go. A live instance answers the connection attempt.
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        // No answer within half a second counts as a stale file, which is removed before one more
        // listen attempt.
        if (!probe.waitForConnected(500)) {
            QLocalServer::removeServer(socketPath_);
            listening = server_->listen(socketPath_);
        }
    }
    if (!listening)
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // All pending connections are drained, since one newConnection signal can cover several.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            // A client that connects and says nothing is not kept around.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // Without a full line, more bytes than the command's length can no longer match it, so the
        // client is dropped. Fewer bytes wait for more data.
        if (socket->bytesAvailable() > reopenCommand.size())
            socket->abort();
        return;
    }
    // Reads at most the command's length in bytes. The connection is closed after this one line,
    // whatever it holds.
    const QByteArray line = socket->readLine(reopenCommand.size() + 1);
    socket->disconnectFromServer();
    if (line == reopenCommand)
        Q_EMIT reopenRequested();
}
