#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// The only request a second launch can make. Anything else on the socket is ignored.
const QByteArray reopenCommand = QByteArrayLiteral("reopen\n");

// The user of the process at the other end of a connected local socket.
std::optional<uid_t> peerUser(const QLocalSocket& socket)
{
    struct ucred credentials { };
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}
} // namespace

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
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/tillory.sock");
    return QDir::tempPath() + QStringLiteral("/tillory-%1.sock").arg(::getuid());
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // In a shared temp folder anyone may bind the name first.
    if (peerUser(socket) != owner_)
        return false;
    socket.write(reopenCommand);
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
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server_->listen(socketPath_);
    if (!listening && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket file left by an instance that crashed: nobody answers on it,
        // so it can go. A live instance answers the connection attempt.
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (!probe.waitForConnected(500)) {
            QLocalServer::removeServer(socketPath_);
            listening = server_->listen(socketPath_);
        }
    }
    if (!listening)
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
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
        if (socket->bytesAvailable() > reopenCommand.size())
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(reopenCommand.size() + 1);
    socket->disconnectFromServer();
    if (line == reopenCommand)
        Q_EMIT reopenRequested();
}
