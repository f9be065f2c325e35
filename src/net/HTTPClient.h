#pragma once

#include "net/NetworkSession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;

// The request never got an HTTP answer: no connection, time-out, a dropped
// connection or a cancelled request. Carries a sentence fit to show as a status.
class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, QString message);
    // The error with the sentence for `code`; none of them carries a technical detail.
    explicit TransportError(QNetworkReply::NetworkError code);

    QNetworkReply::NetworkError code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    QString errorDescription() const { return message_; }
    bool isTimeout() const noexcept { return code_ == QNetworkReply::TimeoutError; }
    // A cancelled request is never reported to the user.
    bool isCancelled() const noexcept { return code_ == QNetworkReply::OperationCanceledError; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The sentence shown for a failure below HTTP.
    static QString sentence(QNetworkReply::NetworkError code);

private:
    QNetworkReply::NetworkError code_;
    QString message_;
    QByteArray utf8_;
};

// True for a request that was cancelled (a TransportError that says so).
bool isCancelledRequest(const std::exception& error);

// The sentence to show for a failure of the request layer: a transport error's
// sentence, a DodoError's message, or else the exception's own text.
QString requestErrorMessage(const std::exception& error);

// One query parameter; a parameter without a value is sent as its bare name.
struct HTTPQueryItem {
    QString name;
    std::optional<QString> value;
};
using HTTPQuery = QList<HTTPQueryItem>;

// A header a caller adds to its requests (a service's version pin), sent as given.
struct HTTPHeader {
    QByteArray name;
    QByteArray value;
};
using HTTPHeaders = QList<HTTPHeader>;

// One request's complete answer.
struct HTTPAnswer {
    std::optional<int> status; // nothing when the answer was not HTTP
    QByteArray body; // empty when bodyTooLarge
    QByteArray retryAfter; // the Retry-After header as sent
    bool bodyTooLarge = false; // the body passed the caller's limit and was not read
};

// Sends `request` with `method` (and `body` unless it is empty) through
// `session` and waits for the whole answer. Throws TransportError when no HTTP
// answer arrived (no connection, time-out, a dropped connection, a cancelled
// request). With `maxBody` at 0 or more, a body longer than that is abandoned as
// soon as it is seen, never held whole.
QCoro::Task<HTTPAnswer> exchange(QNetworkAccessManager* session, QNetworkRequest request, QByteArray method,
                                 QByteArray body = {}, qint64 maxBody = -1);

// An authorised, read-only client of a web service. It sends through a network
// manager it does not own, or one a NetworkSession makes on the first request
// (either must outlive every request), and keeps no state; a request never
// touches the client after it was sent, so a copy may go away meanwhile. Main
// thread only; several requests may be in flight at once.
class HTTPClient {
public:
    HTTPClient(QNetworkAccessManager* session, std::chrono::milliseconds timeout)
        : session_(session)
        , timeout_(timeout)
    {
    }
    HTTPClient(NetworkSession* session, std::chrono::milliseconds timeout)
        : lazySession_(session)
        , timeout_(timeout)
    {
    }

    QNetworkAccessManager* session() const { return lazySession_ ? lazySession_->manager() : session_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // base + "/" + path with the query appended when non-empty; nothing when it
    // does not form an http(s) URL or its path climbs with a dot-segment.
    static std::optional<QUrl> address(const QString& path, const QString& base, const HTTPQuery& query);

    // The one place every service request is prepared: the time-out, no local
    // cache, no cookies and no redirects followed; the bearer key when there is
    // one, then `headers` in their order.
    static QNetworkRequest prepared(const QUrl& url, std::chrono::milliseconds timeout,
                                    const std::optional<QString>& key, const HTTPHeaders& headers = {});
    // The same with this client's time-out and `key`.
    QNetworkRequest prepare(const QUrl& url, const QString& key, const HTTPHeaders& headers = {}) const
    {
        return prepared(url, timeout_, key, headers);
    }

    // GETs `request` through the client's session (see exchange).
    QCoro::Task<HTTPAnswer> get(QNetworkRequest request, qint64 maxBody = -1) const;

private:
    QNetworkAccessManager* session_ = nullptr;
    NetworkSession* lazySession_ = nullptr;
    std::chrono::milliseconds timeout_;
};
