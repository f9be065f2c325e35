#pragma once

#include "core/Json.h"
#include "payments/NetworkSession.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;

// A request failure the client produces itself: a finished sentence for the user
// naming the service, and the delay the service asked for (only after HTTP 429).
class PaymentAPIError : public std::exception {
public:
    explicit PaymentAPIError(QString message, std::optional<double> retryAfter = std::nullopt);

    const QString& message() const noexcept { return message_; }
    QString errorDescription() const { return message_; }
    std::optional<double> retryAfter() const noexcept { return retryAfter_; } // seconds, 30...3600
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    std::optional<double> retryAfter_;
    QByteArray utf8_;
};

// The request never got an HTTP answer: no connection, time-out, a dropped
// connection or a cancelled request. Carries a sentence fit to show as a status.
class PaymentTransportError : public std::exception {
public:
    PaymentTransportError(QNetworkReply::NetworkError code, QString message);

    QNetworkReply::NetworkError code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    QString errorDescription() const { return message_; }
    bool isTimeout() const noexcept { return code_ == QNetworkReply::TimeoutError; }
    // A cancelled request is never reported to the user.
    bool isCancelled() const noexcept { return code_ == QNetworkReply::OperationCanceledError; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QNetworkReply::NetworkError code_;
    QString message_;
    QByteArray utf8_;
};

// One query parameter; a parameter without a value is sent as its bare name.
struct PaymentQueryItem {
    QString name;
    std::optional<QString> value;
};
using PaymentQuery = QList<PaymentQueryItem>;

// The payment services' authorised, read-only JSON client. It sends through a
// network manager it does not own, or one a NetworkSession makes on the first
// request (either must outlive every request), and keeps no state; a request
// never touches the client after it was sent, so a copy may go away meanwhile.
// Main thread only; several requests may be in flight at once.
class PaymentHTTP {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 25'000 };

    explicit PaymentHTTP(QNetworkAccessManager* session, std::chrono::milliseconds timeout = defaultTimeout)
        : session_(session)
        , timeout_(timeout)
    {
    }
    explicit PaymentHTTP(NetworkSession* session, std::chrono::milliseconds timeout = defaultTimeout)
        : lazySession_(session)
        , timeout_(timeout)
    {
    }

    QNetworkAccessManager* session() const { return lazySession_ ? lazySession_->manager() : session_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // GETs base + "/" + path and decodes the reply with `T::fromJson(const JsonValue&)`.
    // Throws PaymentAPIError for every HTTP-level failure (a sentence naming
    // `provider`) and PaymentTransportError when no HTTP answer arrived.
    template <typename T>
    QCoro::Task<T> get(QString path, QString base, QString key, QString provider, PaymentQuery query = {},
                       std::optional<QString> stripeVersion = std::nullopt,
                       std::optional<QString> polarVersion = std::nullopt) const
    {
        const QByteArray body = co_await getBody(path, base, key, provider, std::move(query), std::move(stripeVersion),
                                                 std::move(polarVersion));
        std::optional<T> record;
        try {
            // A type that reads its records straight from the bytes spares the whole-reply tree.
            if constexpr (requires { T::fromBytes(body); })
                record.emplace(T::fromBytes(body));
            else
                record.emplace(T::fromJson(JsonValue::parse(body)));
        } catch (const std::exception&) {
            // The decoder's own wording is no use to the user; the page is simply not taken.
            throw unexpectedResponse(provider);
        }
        co_return std::move(*record);
    }

    // The same request, returning the reply's body undecoded.
    QCoro::Task<QByteArray> getBody(QString path, QString base, QString key, QString provider, PaymentQuery query = {},
                                    std::optional<QString> stripeVersion = std::nullopt,
                                    std::optional<QString> polarVersion = std::nullopt) const;
    // The same request, returning the parsed document undecoded (a body that is
    // not JSON throws the unexpected-response error).
    QCoro::Task<JsonValue> getJson(QString path, QString base, QString key, QString provider, PaymentQuery query = {},
                                   std::optional<QString> stripeVersion = std::nullopt,
                                   std::optional<QString> polarVersion = std::nullopt) const;

    // The one place every request is prepared: the address (throws "Invalid API
    // address." when it does not form an http(s) URL), bearer key, version
    // headers, time-out, no local cache and no redirects followed.
    QNetworkRequest prepare(const QString& path, const QString& base, const QString& key, const PaymentQuery& query,
                            const std::optional<QString>& stripeVersion,
                            const std::optional<QString>& polarVersion) const;

    // The address alone: base + "/" + path with the query appended when non-empty;
    // nothing when it does not form an http(s) URL.
    static std::optional<QUrl> address(const QString& path, const QString& base, const PaymentQuery& query);

    // The failure of a finished HTTP answer with this status, or nothing for 2xx.
    static std::optional<PaymentAPIError> statusError(int status, const QString& provider,
                                                      const QByteArray& retryAfterHeader);
    // "Retry-After" as seconds: 60 when missing or not a number, clamped to 30...3600.
    static double retryDelay(const QByteArray& retryAfterHeader);
    static PaymentAPIError unexpectedResponse(const QString& provider);

private:
    QNetworkAccessManager* session_ = nullptr;
    NetworkSession* lazySession_ = nullptr;
    std::chrono::milliseconds timeout_;
};

// One request's complete answer.
struct HTTPAnswer {
    std::optional<int> status; // nothing when the answer was not HTTP
    QByteArray body; // empty when bodyTooLarge
    QByteArray retryAfter; // the Retry-After header as sent
    bool bodyTooLarge = false; // the body passed the caller's limit and was not read
};

// Sends `request` with `method` (and `body` unless it is empty) through
// `session` and waits for the whole answer. Throws PaymentTransportError when no
// HTTP answer arrived (no connection, time-out, a dropped connection, a
// cancelled request). With `maxBody` at 0 or more, a body longer than that is
// abandoned as soon as it is seen, never held whole.
QCoro::Task<HTTPAnswer> exchange(QNetworkAccessManager* session, QNetworkRequest request, QByteArray method,
                                 QByteArray body = {}, qint64 maxBody = -1);

// The sentence to show for any failure a payment source catches.
QString paymentErrorMessage(const std::exception& error);
// True for a request that was cancelled: such a failure is neither shown nor counted.
bool isCancellation(const std::exception& error);
