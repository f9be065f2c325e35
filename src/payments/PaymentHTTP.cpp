/*
 * Implements PaymentHTTP, an authorised GET client for the payment services, and exchange, which
 * sends one request through a QNetworkAccessManager and collects the whole answer. A request runs
 * get or getJson, then getBody, then prepare (address, key, version headers, time-out, cache,
 * cookie and redirect rules), then exchange, which throws PaymentTransportError when no HTTP
 * answer came; getBody turns a missing or non-2xx status into a PaymentAPIError.
 * paymentErrorMessage and isCancellation let callers word or drop whatever was thrown.
 */
#include "PaymentHTTP.h"

#include "core/DodoError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

PaymentAPIError::PaymentAPIError(QString message, std::optional<double> retryAfter)
    : message_(std::move(message))
    , retryAfter_(retryAfter)
    , utf8_(message_.toUtf8())
{
}

PaymentTransportError::PaymentTransportError(QNetworkReply::NetworkError code, QString message)
    : code_(code)
    , message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

namespace {

// Sentences for the failures below HTTP; none of them carries a technical detail.
QString transportMessage(QNetworkReply::NetworkError code)
{
    // Any code not listed, a refused connection for one, falls to the general sentence.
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
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("The Internet connection appears to be offline.");
    default:
        return QStringLiteral("Could not connect to the server.");
    }
}

// Failures that mean no complete HTTP answer arrived, even when a status line did.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    // Qt numbers connection errors 1 to 99 and proxy errors 101 to 199. Content and server errors
    // stay answers: a 404 arrives as ContentNotFoundError (203), outside every case here, so its
    // status reaches statusError.
    const int value = static_cast<int>(code);
    return (value >= 1 && value <= 199) || code == QNetworkReply::ProtocolUnknownError
        || code == QNetworkReply::ProtocolFailure;
}

// deleteLater leaves the destruction to the event loop instead of doing it inside the coroutine
// that owns the reply.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

std::optional<QUrl> PaymentHTTP::address(const QString& path, const QString& base, const PaymentQuery& query)
{
    QUrl url(base + QLatin1Char('/') + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    // Qt turns "%2E" back into ".", so an id of "." or ".." would move the
    // request, key and all, up the path: no such address is sent.
    for (const QByteArray& segment : url.path(QUrl::FullyEncoded).toLatin1().split('/')) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
        if (decoded == "." || decoded == "..")
            return std::nullopt;
    }
    if (!query.isEmpty()) {
        // Every name and value is encoded in full, so "+", "&", "=" and "#" in a
        // value reach the service as themselves.
        QByteArray encoded;
        for (const PaymentQueryItem& item : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(item.name);
            if (item.value) {
                encoded += '=';
                encoded += QUrl::toPercentEncoding(*item.value);
            }
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
    }
    return url;
}

QNetworkRequest PaymentHTTP::prepare(const QString& path, const QString& base, const QString& key,
                                     const PaymentQuery& query, const std::optional<QString>& stripeVersion,
                                     const std::optional<QString>& polarVersion) const
{
    const std::optional<QUrl> url = address(path, base, query);
    if (!url)
        throw PaymentAPIError(QStringLiteral("Invalid API address."));
    QNetworkRequest request(*url);
    // Qt aborts a transfer that moves no data for this long (25 000 ms by default); exchange
    // reports that as a time-out.
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing but the key identifies the caller: no cookies are kept or sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry the key to wherever the reply points; a 3xx is
    // reported as a status instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The key is not checked here; getBody refuses a key with control characters after this
    // returns.
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    if (stripeVersion)
        request.setRawHeader("Stripe-Version", stripeVersion->toUtf8());
    if (polarVersion)
        request.setRawHeader("Polar-Version", polarVersion->toUtf8());
    return request;
}

double PaymentHTTP::retryDelay(const QByteArray& retryAfterHeader)
{
    bool ok = false;
    double seconds = retryAfterHeader.isEmpty() ? 60.0 : QString::fromLatin1(retryAfterHeader).toDouble(&ok);
    if (!retryAfterHeader.isEmpty() && !ok)
        seconds = 60.0; // an HTTP date, or anything else that is not a number
    // A NaN would pass std::clamp unchanged, so it is given the lower bound; "7200" gives 3600 and
    // "5" gives 30.
    if (std::isnan(seconds))
        return 30.0;
    return std::clamp(seconds, 30.0, 3600.0);
}

PaymentAPIError PaymentHTTP::unexpectedResponse(const QString& provider)
{
    return PaymentAPIError(
        provider + QStringLiteral(" returned an unexpected response. Sync will retry; no checkpoint was advanced."));
}

std::optional<PaymentAPIError> PaymentHTTP::statusError(int status, const QString& provider,
                                                        const QByteArray& retryAfterHeader)
{
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 429)
        return PaymentAPIError(provider + QStringLiteral(" rate limit reached. Sync will retry automatically."),
                               retryDelay(retryAfterHeader));
    if (status == 403)
        return PaymentAPIError(provider
                               + QStringLiteral(" denied access. Check the key's read permissions and reconnect."));
    if (status == 401)
        return PaymentAPIError(QStringLiteral("Reconnect ") + provider
                               + QStringLiteral(" with a valid key for this environment."));
    // Every other status lands here, a 3xx included since redirects are not followed: 302 gives
    // "<provider> could not sync (HTTP 302)."
    return PaymentAPIError(provider + QStringLiteral(" could not sync (HTTP ") + QString::number(status)
                           + QStringLiteral(")."));
}

QCoro::Task<JsonValue> PaymentHTTP::getJson(QString path, QString base, QString key, QString provider,
                                            PaymentQuery query, std::optional<QString> stripeVersion,
                                            std::optional<QString> polarVersion) const
{
    const QByteArray body = co_await getBody(path, base, key, provider, std::move(query), std::move(stripeVersion),
                                             std::move(polarVersion));
    try {
        co_return JsonValue::parse(body);
    } catch (const JsonError&) {
        throw unexpectedResponse(provider);
    }
}

QCoro::Task<QByteArray> PaymentHTTP::getBody(QString path, QString base, QString key, QString provider,
                                             PaymentQuery query, std::optional<QString> stripeVersion,
                                             std::optional<QString> polarVersion) const
{
    // prepare throws before anything is sent; a key with a control character then gets the 401
    // sentence, which statusError always yields.
    const QNetworkRequest request = prepare(path, base, key, query, stripeVersion, polarVersion);
    // A line break or other control character would end the header early and
    // start another; no valid key contains one.
    if (std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        throw *statusError(401, provider, {});
    // No body limit is passed, so the whole body is read whatever its size.
    const HTTPAnswer answer = co_await exchange(session(), request, "GET");
    if (!answer.status)
        throw PaymentAPIError(provider + QStringLiteral(" did not respond."));
    if (auto failure = statusError(*answer.status, provider, answer.retryAfter))
        throw *failure;
    co_return answer.body;
}

QCoro::Task<HTTPAnswer> exchange(QNetworkAccessManager* session, QNetworkRequest request, QByteArray method,
                                 QByteArray body, qint64 maxBody)
{
    if (!session)
        throw PaymentTransportError(QNetworkReply::UnknownNetworkError,
                                    transportMessage(QNetworkReply::UnknownNetworkError));

    QNetworkReply* sent = nullptr;
    if (method == "GET" && body.isEmpty())
        sent = session->get(request);
    else if (body.isEmpty())
        sent = session->sendCustomRequest(request, method);
    else
        sent = session->sendCustomRequest(request, method, body);
    // From here the reply is owned and scheduled for deletion on every exit, a throw included.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    // The reply is a child of its manager; the QPointer shows whether it was destroyed with the
    // manager while awaited.
    QPointer<QNetworkReply> watched(reply.get());
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBody >= 0) {
        QNetworkReply* raw = reply.get();
        // Aborts as soon as the buffered data exceeds maxBody, ending the reply as cancelled; the
        // flag is shared so the lambda and the coroutine see the same value.
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, maxBody, tooLarge] {
            if (!*tooLarge && raw->bytesAvailable() > maxBody) {
                *tooLarge = true;
                raw->abort();
            }
        });
    }
    co_await reply.get();
    if (!watched) {
        // Released so the deleter does not touch an object that no longer exists.
        reply.release(); // already gone with its manager
        throw PaymentTransportError(QNetworkReply::OperationCanceledError,
                                    transportMessage(QNetworkReply::OperationCanceledError));
    }

    HTTPAnswer answer;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked again once finished: with maxBody 100 and 150 bytes waiting, the body counts as too
    // large even if no readyRead call saw it exceed.
    if (maxBody >= 0 && reply->bytesAvailable() > maxBody)
        *tooLarge = true;
    if (*tooLarge) {
        // The status is kept when present and the body left empty; returning here keeps an abort
        // for size from being read below as a time-out.
        answer.status = statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
        answer.bodyTooLarge = true;
        co_return answer;
    }

    QNetworkReply::NetworkError error = reply->error();
    // Qt ends a reply whose transfer time-out ran out as "cancelled"; nothing else
    // aborts a reply that is still alive here.
    if (error == QNetworkReply::OperationCanceledError)
        error = QNetworkReply::TimeoutError;
    // A 404 or 500 is not a transport failure: it continues and its status and body are returned.
    if (isTransportFailure(error))
        throw PaymentTransportError(error, transportMessage(error));
    if (statusAttribute.isValid())
        answer.status = statusAttribute.toInt();
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.body = reply->readAll();
    co_return answer;
}

QString paymentErrorMessage(const std::exception& error)
{
    // Each error type this code throws gives its own sentence; anything else falls back to its
    // what() text read as UTF-8.
    if (auto api = dynamic_cast<const PaymentAPIError*>(&error))
        return api->message();
    if (auto transport = dynamic_cast<const PaymentTransportError*>(&error))
        return transport->message();
    if (auto dodo = dynamic_cast<const DodoError*>(&error))
        return dodo->message();
    return QString::fromUtf8(error.what());
}

bool isCancellation(const std::exception& error)
{
    // Only a transport error with the cancelled code counts; an HTTP-level failure never does.
    auto transport = dynamic_cast<const PaymentTransportError*>(&error);
    return transport && transport->isCancelled();
}
