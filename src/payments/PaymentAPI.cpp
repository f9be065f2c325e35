/*
 * Sends the payment services' authorised GETs through the HTTPClient held by PaymentAPI and turns
 * each way they fail into a PaymentAPIError worded for the user. getBody is the core: prepare
 * builds the request, a key holding a control character is refused, the answer is awaited under
 * maxReplyBytes, then a missing status, a failing status and an oversized body are checked in that
 * order. getJson parses on top of it, while statusError and retryDelay choose the sentence and the
 * wait after a rate limit.
 */
#include "payments/PaymentAPI.h"

#include <algorithm>
#include <cmath>

// utf8_ is declared after message_, so it encodes the already moved text; what() points into utf8_
// and stays valid as long as the error lives.
PaymentAPIError::PaymentAPIError(QString message, std::optional<double> retryAfter)
    : message_(std::move(message))
    , retryAfter_(retryAfter)
    , utf8_(message_.toUtf8())
{
}

QNetworkRequest PaymentAPI::prepare(const QString& path, const QString& base, const QString& key,
                                    const HTTPQuery& query, const HTTPHeaders& headers) const
{
    const std::optional<QUrl> url = HTTPClient::address(path, base, query);
    if (!url)
        throw PaymentAPIError(QStringLiteral("Invalid API address."));
    return client_.prepare(*url, key, headers);
}

double PaymentAPI::retryDelay(const QByteArray& retryAfterHeader)
{
    bool ok = false;
    // Worked values: empty gives 60; "120" gives 120; "5" is raised to 30; "7200" is cut to 3600;
    // text that does not read as a number gives 60.
    double seconds = retryAfterHeader.isEmpty() ? 60.0 : QString::fromLatin1(retryAfterHeader).toDouble(&ok);
    if (!retryAfterHeader.isEmpty() && !ok)
        seconds = 60.0; // an HTTP date, or anything else that is not a number
    // std::clamp would hand a NaN back unchanged, so it becomes the lower bound here.
    if (std::isnan(seconds))
        return 30.0;
    return std::clamp(seconds, 30.0, 3600.0);
}

PaymentAPIError PaymentAPI::unexpectedResponse(const QString& provider)
{
    return PaymentAPIError(
        provider + QStringLiteral(" returned an unexpected response. Sync will retry; no checkpoint was advanced."));
}

std::optional<PaymentAPIError> PaymentAPI::statusError(int status, const QString& provider,
                                                       const QByteArray& retryAfterHeader)
{
    // 2xx is success; then 429, 403 and 401 each get their own sentence; any other status, a 500
    // say, gives "<provider> could not sync (HTTP 500)."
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
    return PaymentAPIError(provider + QStringLiteral(" could not sync (HTTP ") + QString::number(status)
                           + QStringLiteral(")."));
}

QCoro::Task<JsonValue> PaymentAPI::getJson(QString path, QString base, QString key, QString provider, HTTPQuery query,
                                           HTTPHeaders headers) const
{
    const QByteArray body = co_await getBody(path, base, key, provider, std::move(query), std::move(headers));
    try {
        co_return JsonValue::parse(body);
    } catch (const JsonError&) {
        // Only a parse failure is reworded; an error from getBody is thrown before the try and
        // reaches the caller unchanged.
        throw unexpectedResponse(provider);
    }
}

QCoro::Task<QByteArray> PaymentAPI::getBody(QString path, QString base, QString key, QString provider, HTTPQuery query,
                                            HTTPHeaders headers) const
{
    const QNetworkRequest request = prepare(path, base, key, query, headers);
    // A line break or other control character would end the header early and
    // start another; no valid key contains one.
    if (std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        throw *statusError(401, provider, {});
    const HTTPAnswer answer = co_await client_.get(request, maxReplyBytes);
    if (!answer.status)
        throw PaymentAPIError(provider + QStringLiteral(" did not respond."));
    // The status is judged before the size, so an error status with an oversized body still names
    // the status.
    if (auto failure = statusError(*answer.status, provider, answer.retryAfter))
        throw *failure;
    if (answer.bodyTooLarge)
        throw unexpectedResponse(provider);
    co_return answer.body;
}

QString paymentErrorMessage(const std::exception& error)
{
    if (auto api = dynamic_cast<const PaymentAPIError*>(&error))
        return api->message();
    return requestErrorMessage(error);
}
