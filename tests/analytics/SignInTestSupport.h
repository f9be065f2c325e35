#pragma once

// Driving the sign-in listener as a browser would: raw HTTP over loopback sockets,
// and an attempt whose outcome the test reads while the event loop runs.

#include "analytics/AnalyticsAPI.h"
#include "analytics/GoogleOAuthCallback.h"

#include "EventLoopWaits.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace signin_test {

using testsupport::spin;
using testsupport::waitUntil;

// An open connection to the listener.
inline std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // (A refused connection may already be closed again.)
    waitUntil([&] {
        return socket->state() == QAbstractSocket::ConnectedState
            || socket->state() == QAbstractSocket::UnconnectedState;
    });
    return socket;
}

// Everything the listener sent before it closed the connection.
inline QByteArray readToClose(QTcpSocket& socket, int timeoutMs = 5'000)
{
    QByteArray reply;
    waitUntil(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    return reply + socket.readAll();
}

// Sends `request` as it is and returns the whole answer.
inline QByteArray send(quint16 port, const QByteArray& request)
{
    auto socket = connectTo(port);
    socket->write(request);
    return readToClose(*socket);
}

inline QByteArray get(quint16 port, const QByteArray& target)
{
    return send(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The port of a redirect URI "http://127.0.0.1:<port>/oauth/callback".
inline quint16 portOf(const QString& redirect)
{
    return quint16(QUrl(redirect).port());
}

// Where the browser goes once the user agrees on Google's sign-in page at `url`:
// the port of its redirect URI, and the target carrying its state and `code`
// (percent-encoded already).
struct Redirect {
    quint16 port = 0;
    QByteArray target;
};
inline Redirect redirectOf(const QUrl& url, const QByteArray& code)
{
    const QUrlQuery query(url);
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    return { portOf(redirect),
             QUrl(redirect).path().toUtf8() + "?state="
                 + query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8() + "&code=" + code };
}

} // namespace signin_test
