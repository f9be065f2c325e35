#include "GoogleOAuthCallback.h"

#include "analytics/AnalyticsAPI.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The page says only whether a code arrived; respond() picks the 200 or 400 status separately, so
// a declined sign-in gets 200 with the failure text.
QByteArray page(bool success)
{
    const QByteArray message = success
        ? QByteArrayLiteral("Google sign-in received. Return to Tillory to choose your website.")
        : QByteArrayLiteral("Google sign-in did not complete. Return to Tillory and try again.");
    return QByteArrayLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Tillory</title></head>"
                             "<body style=\"font:16px system-ui;margin:60px;max-width:600px\"><h1>Tillory</h1><p>")
        + message + QByteArrayLiteral("</p></body></html>");
}

std::exception_ptr failure(const QString& message)
{
    return std::make_exception_ptr(AnalyticsError(message));
}

// Lets decide() reject a redirect that repeats state, error or code instead of trusting whichever
// copy value() finds.
int count(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    return int(std::count_if(items.begin(), items.end(), [&](const auto& item) { return item.first == name; }));
}

// Returns the first match, or an empty string when the name is absent; decide() pairs it with
// count() to tell the two apart.
QString value(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    for (const auto& item : items) {
        if (item.first == name)
            return item.second;
    }
    return {};
}

} // namespace

GoogleOAuthCallback::GoogleOAuthCallback(QString state, OpenURL openURL, QObject* parent)
    : QObject(parent)
    , state_(std::move(state))
    , openURL_(std::move(openURL))
{
}

GoogleOAuthCallback::~GoogleOAuthCallback()
{
    // Resumes a still-waiting authorize() with Cancelled. Sockets that respond() already took out
    // of peers_ remain children; their signals are cut so that teardown cannot call back into this
    // object.
    finish(std::make_exception_ptr(Cancelled()));
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

QCoro::Task<GoogleOAuthCallback::Result> GoogleOAuthCallback::authorize(
    std::function<QUrl(const QString& redirect)> url, CancelToken token)
{
    token.check();
    auto* server = new QTcpServer(this);
    // Port 0 lets the system choose a free port; serverPort() then reports it.
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        delete server;
        throw AnalyticsError(QStringLiteral("Google sign-in callback could not start. Try again."));
    }
    server_ = server;
    waiting_ = true;
    outcome_.reset();
    // The waker holds a QPointer, so a cancel after this object is gone does nothing; it is
    // removed once an outcome exists.
    const int waker = token.onCancel([self = QPointer(this)] {
        if (self)
            self->finish(std::make_exception_ptr(Cancelled()));
    });
    connect(server_, &QTcpServer::newConnection, this, &GoogleOAuthCallback::accept);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this,
            [this] { finish(failure(QStringLiteral("Google sign-in timed out. Try again."))); });
    timer_->start(timeout);

    if (server_->serverPort() == 0) {
        finish(failure(QStringLiteral("Google sign-in callback could not start.")));
    } else {
        redirect_ = QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path);
        const QUrl address = url(redirect_);
        // waiting_ is checked because url() or the cancel waker may already have finished the
        // attempt. A missing openURL counts as a failure to open.
        if (waiting_ && !(openURL_ && openURL_(address)))
            finish(failure(QStringLiteral("Your browser could not open Google sign-in.")));
    }
    // finish() may already have run synchronously above and set outcome_. Only otherwise does the
    // coroutine suspend; the queued ended signal then arrives harmlessly.
    if (!outcome_)
        co_await qCoro(this, &GoogleOAuthCallback::ended);
    token.removeWaker(waker);
    const Outcome outcome = *outcome_;
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<Result>(outcome);
}

void GoogleOAuthCallback::finish(Outcome outcome)
{
    // Only a call made while waiting records its outcome and resumes the caller; every call still
    // tears down the timer, listener and open peers.
    const bool resume = waiting_;
    waiting_ = false;
    if (resume)
        outcome_ = std::move(outcome);
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    // Sockets already handed to respond() are no longer in peers_, so a page still being sent is
    // left to finish.
    const QList<QTcpSocket*> sockets = peers_.keys();
    peers_.clear();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
    // Queued, so the waiting caller never runs inside a socket's or a timer's handler.
    if (resume)
        QMetaObject::invokeMethod(this, &GoogleOAuthCallback::ended, Qt::QueuedConnection);
}

void GoogleOAuthCallback::accept()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // Only the browser on this machine may answer; the attempt takes at most
        // maxPeers connections at once.
        if (!waiting_ || peers_.size() >= maxPeers || socket->peerAddress() != QHostAddress(QHostAddress::LocalHost)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned here, so closing the listener does not cut off a page still being sent.
        socket->setParent(this);
        peers_.insert(socket, {});
        // Every connection is closed at the latest peerTimeout after it came in.
        QTimer::singleShot(peerTimeout, socket, [this, socket] {
            if (peers_.contains(socket))
                drop(socket);
            else
                socket->abort();
        });
        // The end-of-stream signals pass ended=true, so a request that stops before its blank line
        // is dropped rather than kept forever.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket, false); });
        connect(socket, &QTcpSocket::readChannelFinished, this, [this, socket] { read(socket, true); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { read(socket, true); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (peers_.contains(socket))
                drop(socket);
        });
        read(socket, false);
    }
}

void GoogleOAuthCallback::drop(QTcpSocket* socket)
{
    peers_.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void GoogleOAuthCallback::read(QTcpSocket* socket, bool ended)
{
    auto peer = peers_.find(socket);
    // A socket already answered or dropped is ignored.
    if (peer == peers_.end())
        return;
    if (!waiting_) {
        drop(socket);
        return;
    }
    // The limit is checked after each chunk. For example, two 4096-byte reads reach exactly 8192
    // and are kept; a third read exceeds the limit and drops the peer.
    while (socket->bytesAvailable() > 0) {
        peer.value() += socket->read(readChunk);
        if (peer.value().size() > maxRequestBytes) {
            drop(socket);
            return;
        }
    }
    const QByteArray& buffered = peer.value();
    // Waits for the blank line that ends the headers. A buffer that is not valid UTF-8 keeps
    // waiting and is dropped when the peer ends.
    if (buffered.contains("\r\n\r\n")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(buffered);
        if (!decoder.hasError()) {
            decide(socket, text);
            return;
        }
    }
    if (ended)
        drop(socket);
}

void GoogleOAuthCallback::decide(QTcpSocket* socket, const QString& request)
{
    // From here the socket belongs to respond(); cutting its signals stops further data from
    // re-entering read().
    socket->disconnect(this);
    // "GET /oauth/callback?state=…&code=… HTTP/1.1" splits into exactly three parts.
    const QStringList parts = request.section(QStringLiteral("\r\n"), 0, 0).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts[0] != QLatin1String("GET"))
        return respond(socket, std::nullopt);
    // The target is given a host only so it can be parsed; StrictMode rejects malformed
    // percent-encoding.
    const QUrl url(QStringLiteral("http://127.0.0.1") + parts[1], QUrl::StrictMode);
    if (!url.isValid() || url.path(QUrl::FullyDecoded) != path || !url.hasQuery())
        return respond(socket, std::nullopt);
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // The state is checked before anything else of the redirect is looked at.
    if (count(items, QStringLiteral("state")) != 1 || value(items, QStringLiteral("state")) != state_)
        return respond(socket, std::nullopt);
    // With the right state, a single error declines the attempt. Two or more errors fall through
    // to a 400 and leave the attempt waiting.
    const int errors = count(items, QStringLiteral("error"));
    if (errors == 1)
        return respond(socket,
                       failure(QStringLiteral("Google sign-in was declined. You can try again whenever "
                                              "you're ready.")));
    const QString code = value(items, QStringLiteral("code"));
    // A code counts only when it is single, non-empty and comes with no error.
    if (errors == 0 && count(items, QStringLiteral("code")) == 1 && !code.isEmpty())
        return respond(socket, Result { code, redirect_ });
    // Any other redirect gets a 400 and does not end the attempt, so a later correct one can still
    // decide it.
    respond(socket, std::nullopt);
}

void GoogleOAuthCallback::respond(QTcpSocket* socket, std::optional<Outcome> outcome)
{
    const bool success = outcome && std::holds_alternative<Result>(*outcome);
    const QByteArray body = page(success);
    QByteArray reply = outcome ? QByteArrayLiteral("HTTP/1.1 200 OK\r\n")
                               : QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n");
    reply += "Content-Type: text/html; charset=utf-8\r\n"
             "Content-Length: "
        + QByteArray::number(body.size())
        + "\r\n"
          "Cache-Control: no-store\r\n"
          "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
          "Connection: close\r\n\r\n"
        + body;
    // The answered connection leaves the peers at once; it ends the attempt (if
    // it decided it) once its page has gone out, or failed to.
    peers_.remove(socket);
    // Both disconnected and errorOccurred may fire, and complete is also called directly below;
    // done lets it run once.
    auto done = std::make_shared<bool>(false);
    auto complete = [this, socket, outcome, done] {
        if (*done)
            return;
        *done = true;
        socket->disconnect(this);
        socket->deleteLater();
        if (outcome)
            finish(*outcome);
    };
    connect(socket, &QTcpSocket::disconnected, this, complete);
    connect(socket, &QTcpSocket::errorOccurred, this, complete);
    socket->write(reply);
    socket->disconnectFromHost();
    // disconnectFromHost waits until pending bytes are written. When the socket is already
    // unconnected here, the signals cannot be relied on to come later, so complete runs now.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        complete();
}
