#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (random port) for tests that talk to a
// service: routes by method and path (and optionally the exact query), records
// every request, and answers with canned statuses, bodies and headers, after a
// delay or not at all. Runs on the test's event loop (QCoro::waitFor, qWait).
class FixtureServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // the request-target exactly as sent: path, "?" and query
        QByteArray path; // as sent, still percent-encoded
        QByteArray rawQuery; // as sent, without "?"; empty when there was none
        bool hasQuery = false; // a "?" was present, even with nothing after it
        // Decoded query items in the order sent ("+" decodes to a space, as
        // services read it); a bare name has a null value.
        QList<std::pair<QString, QString>> queryItems;
        QList<std::pair<QByteArray, QByteArray>> headers; // in the order sent
        QByteArray body;

        // The first header of that name (case-insensitive), or nothing.
        std::optional<QByteArray> header(const QByteArray& name) const;
        // The decoded value of the first query item of that name, or nothing.
        std::optional<QString> queryValue(const QString& name) const;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers; // extra headers, e.g. Retry-After, Location
        QByteArray contentType = "application/json";
        int delayMs = 0; // wait this long before answering (or dropping)
        bool drop = false; // close the connection instead of answering

        static Response json(QByteArray body, int code = 200)
        {
            Response r;
            r.status = code;
            r.body = std::move(body);
            return r;
        }
        static Response withStatus(int code, QByteArray body = {}) { return json(std::move(body), code); }
        static Response dropped(int afterMs = 0)
        {
            Response r;
            r.drop = true;
            r.delayMs = afterMs;
            return r;
        }
        Response& header(QByteArray name, QByteArray value)
        {
            headers.append({ std::move(name), std::move(value) });
            return *this;
        }
    };

    using Handler = std::function<Response(const Request&)>;

    explicit FixtureServer(QObject* parent = nullptr); // listens at once
    ~FixtureServer() override;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>", no trailing slash

    // Answers `method path` (path as sent, e.g. "/v1/charges"). With `query`, only
    // a request whose decoded query items equal it, in order, matches: written
    // decoded as "limit=100&created[gte]=5" (a bare name has no "="; "" = no query).
    // A query route wins over a path route; a later route replaces an equal one.
    void route(const QByteArray& method, const QByteArray& path, Response response);
    void route(const QByteArray& method, const QByteArray& path, const QString& query, Response response);
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void route(const QByteArray& method, const QByteArray& path, const QString& query, Handler handler);
    void clearRoutes();
    // What an unrouted request gets (default: 404 with a small JSON body).
    void setFallback(Handler handler);

    const QList<Request>& requests() const { return requests_; }
    QList<Request> requests(const QByteArray& path) const; // those of one path, in order
    void clearRequests() { requests_.clear(); }
    int connectionCount() const { return connections_; } // accepted so far

Q_SIGNALS:
    void requestReceived(const FixtureServer::Request& request);

private:
    struct Route {
        QByteArray method;
        QByteArray path;
        std::optional<QList<std::pair<QString, QString>>> query;
        Handler handler;
    };
    struct Connection;

    void accept();
    void readFrom(QTcpSocket* socket);
    void serve(QTcpSocket* socket, const Request& request, bool closeAfter);
    Response respond(const Request& request) const;

    QTcpServer* server_;
    QList<Route> routes_;
    Handler fallback_;
    QList<Request> requests_;
    // Shared so the reading loop keeps its connection while a reply closes the socket under it.
    QHash<QTcpSocket*, std::shared_ptr<Connection>> state_;
    int connections_ = 0;
};

// Parses a decoded query written as "a=1&b&c=" into items (a bare name has a null value).
QList<std::pair<QString, QString>> fixtureQueryItems(const QString& decodedQuery);
