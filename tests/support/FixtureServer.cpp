/*
 * Accepts loopback connections, parses HTTP/1.x requests out of each socket's bytes, records and
 * announces each one, and answers it from the registered routes or the fallback. accept wires
 * every socket to readFrom, which loops over the buffered requests, builds a Request and hands it
 * to serve. serve picks the response through respond and writes it at once or after its delay. A
 * per-socket Connection, held by shared_ptr in state_, carries the unparsed bytes and a busy flag,
 * so requests pipelined on one connection are answered one at a time, in order.
 */
#include "FixtureServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

// Created in accept and dropped from state_ on disconnect; the buffer holds bytes read but not yet
// consumed as a complete request.
struct FixtureServer::Connection {
    QByteArray buffer;
    bool busy = false; // a response is being prepared (delayed); later requests wait
};

namespace {

// Turns "+" into a space before percent-decoding, so "a+b%2B" gives "a b+": an encoded plus
// survives as a plus.
QString decodeComponent(QByteArray text)
{
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// Any status not listed still gets a well-formed status line, with the phrase "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Past this many buffered bytes without a blank line ending the headers, readFrom aborts the
// socket instead of buffering forever.
constexpr int maxHeaderBytes = 64 * 1024;

} // namespace

// Splits an already decoded query on "&" and at the first "=", with no percent-decoding;
// "a=1&b&c=" gives (a, "1"), (b, null) and (c, "").
QList<std::pair<QString, QString>> fixtureQueryItems(const QString& decodedQuery)
{
    QList<std::pair<QString, QString>> items;
    if (decodedQuery.isEmpty())
        return items;
    for (const QString& part : decodedQuery.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            items.append({ part, QString() });
        else
            items.append({ part.left(eq), part.mid(eq + 1).isNull() ? QStringLiteral("") : part.mid(eq + 1) });
    }
    return items;
}

// Scans in the order sent, so a repeated header yields its first value.
std::optional<QByteArray> FixtureServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

std::optional<QString> FixtureServer::Request::queryValue(const QString& name) const
{
    for (const auto& [key, value] : queryItems)
        if (key == name)
            return value;
    return std::nullopt;
}

// Port 0 lets the system pick a free port; failing to listen throws rather than leaving a server
// no test can reach.
FixtureServer::FixtureServer(QObject* parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
{
    fallback_ = [](const Request&) { return Response::json(R"({"error":"no fixture for this request"})", 404); };
    connect(server_, &QTcpServer::newConnection, this, &FixtureServer::accept);
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("FixtureServer could not listen on 127.0.0.1");
}

// Cuts the socket lambdas whose context is this server, so sockets closing as the QTcpServer child
// is destroyed can't reach state_ afterwards.
FixtureServer::~FixtureServer()
{
    for (QTcpSocket* socket : state_.keys())
        socket->disconnect(this);
    state_.clear();
}

quint16 FixtureServer::port() const
{
    return server_->serverPort();
}

QString FixtureServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FixtureServer::route(const QByteArray& method, const QByteArray& path, Response response)
{
    route(method, path, Handler([response](const Request&) { return response; }));
}

void FixtureServer::route(const QByteArray& method, const QByteArray& path, const QString& query, Response response)
{
    route(method, path, query, Handler([response](const Request&) { return response; }));
}

// Removes only the path-only route with the same method and path; query routes for that path stay.
void FixtureServer::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    routes_.removeIf([&](const Route& r) { return r.method == method && r.path == path && !r.query; });
    routes_.append(Route { method, path, std::nullopt, std::move(handler) });
}

// An empty query parses to no items, which matches both "/x" and "/x?" since each has no query
// items.
void FixtureServer::route(const QByteArray& method, const QByteArray& path, const QString& query, Handler handler)
{
    const auto items = fixtureQueryItems(query);
    routes_.removeIf([&](const Route& r) { return r.method == method && r.path == path && r.query == items; });
    routes_.append(Route { method, path, items, std::move(handler) });
}

void FixtureServer::clearRoutes()
{
    routes_.clear();
}

void FixtureServer::setFallback(Handler handler)
{
    fallback_ = std::move(handler);
}

// Compares the path as sent, still encoded, and ignores the query.
QList<FixtureServer::Request> FixtureServer::requests(const QByteArray& path) const
{
    QList<Request> out;
    for (const Request& request : requests_)
        if (request.path == path)
            out.append(request);
    return out;
}

// A query route whose items equal the request's, in order and count, answers at once; otherwise
// the path-only route answers, else the fallback. With GET /c and GET /c "limit=1" routed,
// /c?limit=1 gets the query route and /c?limit=2 the path route.
FixtureServer::Response FixtureServer::respond(const Request& request) const
{
    const Route* byPath = nullptr;
    for (const Route& route : routes_) {
        if (route.method != request.method || route.path != request.path)
            continue;
        if (route.query) {
            if (*route.query == request.queryItems)
                return route.handler(request);
        } else {
            byPath = &route;
        }
    }
    return byPath ? byPath->handler(request) : fallback_(request);
}

void FixtureServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        state_.insert(socket, std::make_shared<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Dropping the entry makes readFrom and serve stop on this socket; deleteLater because
        // this runs inside the socket's own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            state_.remove(socket);
            socket->deleteLater();
        });
        // Bytes already waiting are parsed now instead of waiting for the next readyRead.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void FixtureServer::readFrom(QTcpSocket* socket)
{
    // This copy keeps the Connection alive if an answer closes the socket and the disconnected
    // handler removes it from state_ during the loop.
    const std::shared_ptr<Connection> connection = state_.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();

    // An answer that closes the connection ends the loop: the socket is gone.
    while (!connection->busy && state_.value(socket) == connection) {
        QByteArray& buffer = connection->buffer;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > maxHeaderBytes)
                socket->abort();
            return;
        }
        // Splitting on "\n" and trimming each line handles CRLF endings.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Anything but three space-separated words ending in an HTTP/1.x version aborts the
        // connection.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            socket->abort();
            return;
        }

        Request request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        qint64 contentLength = 0;
        // HTTP/1.0 closes by default; each Connection header overrides it either way, so the last
        // one wins, and "keep-alive" on 1.0 keeps the socket open.
        bool close = requestLine[2] == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            else if (name.compare("Connection", Qt::CaseInsensitive) == 0)
                close = value.compare("close", Qt::CaseInsensitive) == 0;
            else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                socket->abort(); // no test sends chunked bodies
                return;
            }
        }
        // Needs headers, the 4-byte blank line and the body: with headerEnd 100 and Content-Length
        // 20, 124 bytes.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return; // the body is still on its way
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Removing exactly the consumed bytes leaves a pipelined next request at the buffer's
        // start for the next pass.
        buffer.remove(0, headerEnd + 4 + contentLength);

        const qsizetype mark = request.target.indexOf('?');
        request.path = mark < 0 ? request.target : request.target.left(mark);
        request.hasQuery = mark >= 0;
        request.rawQuery = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
        // hasQuery still tells "/x?" from "/x", though both leave queryItems empty.
        if (!request.rawQuery.isEmpty()) {
            for (const QByteArray& part : request.rawQuery.split('&')) {
                const qsizetype eq = part.indexOf('=');
                if (eq < 0)
                    request.queryItems.append({ decodeComponent(part), QString() });
                else
                    request.queryItems.append({ decodeComponent(part.left(eq)), decodeComponent(part.mid(eq + 1)) });
            }
        }

        // Recorded and signalled before answering, so a dropped request is still seen.
        requests_.append(request);
        Q_EMIT requestReceived(request);
        serve(socket, request, close);
    }
}

void FixtureServer::serve(QTcpSocket* socket, const Request& request, bool closeAfter)
{
    // Looked up again because a requestReceived slot may have closed the socket.
    const std::shared_ptr<Connection> connection = state_.value(socket);
    if (!connection)
        return; // closed while the request was being announced
    // The response is chosen on arrival, so routes changed during a delay don't affect it.
    const Response response = respond(request);
    connection->busy = true;

    // The socket may be deleted while a delayed answer waits.
    QPointer<QTcpSocket> guarded(socket);
    auto finish = [this, guarded, response, closeAfter] {
        if (!guarded)
            return;
        QTcpSocket* socket = guarded.data();
        if (response.drop) {
            socket->abort();
            return;
        }
        // 204, 304 and 1xx answers get no Content-Type, Content-Length or body.
        const bool bodiless = response.status == 204 || response.status == 304 || response.status < 200;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        if (!bodiless) {
            out += "Content-Type: " + response.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        }
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (closeAfter)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (!bodiless)
            out += response.body;
        socket->write(out);
        // busy stays set; the disconnected handler removes the whole state.
        if (closeAfter) {
            socket->disconnectFromHost();
            return;
        }
        if (const std::shared_ptr<Connection> connection = state_.value(socket)) {
            connection->busy = false;
            // After a delay, requests that arrived meanwhile are still waiting;
            // an immediate answer returns to the reading loop instead.
            if (response.delayMs > 0 && !connection->buffer.isEmpty())
                QTimer::singleShot(0, socket, [this, guarded] {
                    if (guarded)
                        readFrom(guarded.data());
                });
        }
    };
    // With the socket as context, the timer never fires after the socket is destroyed.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, finish);
    else
        finish();
}
