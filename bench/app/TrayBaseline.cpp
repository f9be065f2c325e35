// Baseline for idle memory: the smallest tray application Qt allows, with the
// same single-instance socket the real one answers on.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray(QIcon::fromTheme(QStringLiteral("applications-office")));
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QLocalServer server;
    server.listen(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tillory.sock"));
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->disconnectFromServer(); });
    });
    return app.exec();
}
