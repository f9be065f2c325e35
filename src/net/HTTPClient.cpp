/*
 * Builds and sends service requests through Qt networking. address() checks and assembles the URL,
 * prepared() fixes the cache, cookie, redirect and authorization policy, and exchange() sends the
 * request and awaits the reply as a coroutine. Failures where no HTTP answer arrived become a
 * TransportError with a sentence fit for the user, while HTTP statuses, errors included, come back
 * in an HTTPAnswer. The free helpers classify an exception and find the words to show for it.
 */
#include "net/HTTPClient.h"

#include "core/DodoError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

// Keeps the UTF-8 bytes next to the message, so what() returns a pointer that lives as long as the
// exception.
TransportError::TransportError(QNetworkReply::NetworkError code, QString message)
    : code_(code)
    , message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

TransportError::TransportError(QNetworkReply::NetworkError code)
    : TransportError(code, sentence(code))
{
}

QString TransportError::sentence(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The request timed out.");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request was cancelled.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The network connection was lost.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("A secure connection to the server could not be made.");
    case QNetworkReply::TemporaryNetworkFailureError:
    // Both codes describe the local network being down, so they share one sentence.
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The Internet connection appears to be offline.");
    // Every code without its own case falls back to a general connection failure.
    default:
        return QStringLiteral("Could not connect to the server.");
    }
}

bool isCancelledRequest(const std::exception& error)
{
    // Only a TransportError can report cancellation here; any other exception gives false.
    auto transport = dynamic_cast<const TransportError*>(&error);
    return transport && transport->isCancelled();
}

QString requestErrorMessage(const std::exception& error)
{
    // Checked in order: the transport sentence, then the DodoError message, then the raw what()
    // text decoded as UTF-8.
    if (auto transport = dynamic_cast<const TransportError*>(&error))
        return transport->message();
    if (auto dodo = dynamic_cast<const DodoError*>(&error))
        return dodo->message();
    return QString::fromUtf8(error.what());
}

namespace {

// Failures that mean no complete HTTP answer arrived, even when a status line did.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    // The range 1 to 199 covers Qt's network-layer and proxy error codes. The two protocol errors
    // are added because they also leave no usable reply. Content and server codes fall outside and
    // are returned as a status.
    const int value = static_cast<int>(code);
    return (value >= 1 && value <= 199) || code == QNetworkReply::ProtocolUnknownError
        || code == QNetworkReply::ProtocolFailure;
}

// unique_ptr deleter that hands the object to deleteLater() instead of deleting it at once, so it
// is destroyed from the event loop.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

std::optional<QUrl> HTTPClient::address(const QString& path, const QString& base, const HTTPQuery& query)
{
    // StrictMode rejects malformed percent-encoding and invalid characters instead of quietly
    // repairing them.
    QUrl url(base + QLatin1Char('/') + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // Rejects a result without a host and any scheme other than http or https.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    // Qt turns "%2E" back into ".", so an id of "." or ".." would move the
    // request, key and all, up the path: no such address is sent.
    for (const QByteArray& segment : url.path(QUrl::FullyEncoded).toLatin1().split('/')) {
        // Decoding each segment catches an encoded dot such as %2E%2E as well as a literal dot.
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
        if (decoded == "." || decoded == "..")
            return std::nullopt;
    }
    if (!query.isEmpty()) {
        // Every name and value is encoded in full, so "+", "&", "=" and "#" in a
        // value reach the service as themselves.
        QByteArray encoded;
        for (const HTTPQueryItem& item : query) {
            // Items are joined with '&'; for example, a=1 followed by a bare flag encodes as
            // a=1&flag.
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(item.name);
            if (item.value) {
                encoded += '=';
                encoded += QUrl::toPercentEncoding(*item.value);
            }
        }
        // The fully encoded text is set in StrictMode, so Qt keeps it as given; a result Qt still
        // finds invalid gives nothing.
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
    }
    return url;
}

QNetworkRequest HTTPClient::prepared(const QUrl& url, std::chrono::milliseconds timeout,
                                     const std::optional<QString>& key, const HTTPHeaders& headers)
{
    QNetworkRequest request(url);
    // Becomes Qt's transfer timeout, which aborts the reply when no data moves for that long.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // Always fetches from the network and never stores the reply in a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing but the key identifies the caller: no cookies are kept or sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry the key to wherever the reply points; a 3xx is
    // reported as a status instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (key)
        request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    // Caller headers are set after Authorization, so one with that name replaces the bearer key,
    // because setRawHeader overwrites.
    for (const HTTPHeader& header : headers)
        request.setRawHeader(header.name, header.value);
    return request;
}

QCoro::Task<HTTPAnswer> HTTPClient::get(QNetworkRequest request, qint64 maxBody) const
{
    return exchange(session(), std::move(request), "GET", {}, maxBody);
}

QCoro::Task<HTTPAnswer> exchange(QNetworkAccessManager* session, QNetworkRequest request, QByteArray method,
                                 QByteArray body, qint64 maxBody)
{
    // With no manager the request fails like a network error before anything is sent.
    if (!session)
        throw TransportError(QNetworkReply::UnknownNetworkError);

    QNetworkReply* sent = nullptr;
    // A plain GET without a body uses get(); any other method goes through sendCustomRequest, with
    // the body only when there is one.
    if (method == "GET" && body.isEmpty())
        sent = session->get(request);
    else if (body.isEmpty())
        sent = session->sendCustomRequest(request, method);
    else
        sent = session->sendCustomRequest(request, method, body);
    // The reply is owned from here on and goes to deleteLater() on every exit, thrown errors
    // included.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    // The QPointer notices the reply being destroyed while it is awaited, for example along with
    // its manager.
    QPointer<QNetworkReply> watched(reply.get());
    // The flag is shared with the readyRead lambda, which runs while this coroutine is suspended.
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBody >= 0) {
        QNetworkReply* raw = reply.get();
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, maxBody, tooLarge] {
            // Checks the buffered bytes on each arrival; with maxBody 1000, a chunk that brings
            // 1500 buffered bytes aborts the reply, and the flag limits abort() to one call.
            if (!*tooLarge && raw->bytesAvailable() > maxBody) {
                *tooLarge = true;
                raw->abort();
            }
        });
    }
    // Suspends until the reply finishes, including one that finished through abort().
    co_await reply.get();
    if (!watched) {
        // Releasing keeps deleteLater() from being called on an object that no longer exists.
        reply.release(); // already gone with its manager
        throw TransportError(QNetworkReply::OperationCanceledError);
    }

    HTTPAnswer answer;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A second check after finishing covers bytes buffered beyond the limit without the lambda
    // having aborted.
    if (maxBody >= 0 && reply->bytesAvailable() > maxBody)
        *tooLarge = true;
    if (*tooLarge) {
        // An oversized answer keeps its status when one arrived, but returns no body and throws
        // nothing.
        answer.status = statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
        answer.bodyTooLarge = true;
        co_return answer;
    }

    QNetworkReply::NetworkError error = reply->error();
    // Qt ends a reply whose transfer time-out ran out as "cancelled"; nothing else
    // aborts a reply that is still alive here.
    if (error == QNetworkReply::OperationCanceledError)
        error = QNetworkReply::TimeoutError;
    if (isTransportFailure(error))
        throw TransportError(error);
    // Content and server errors such as 404 or 500 were not thrown above, so they come back here
    // as a status.
    if (statusAttribute.isValid())
        answer.status = statusAttribute.toInt();
    answer.retryAfter = reply->rawHeader("Retry-After");
    // The body is read only after both size checks have passed.
    answer.body = reply->readAll();
    co_return answer;
}
