#pragma once

#include "core/Json.h"
#include "net/HTTPClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;
class NetworkSession;

// A request failure the payment client produces itself: a finished sentence for
// the user naming the service, and the delay the service asked for (only after HTTP 429).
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

// The payment services' authorised, read-only JSON requests over the shared
// HTTPClient, every HTTP-level failure a sentence naming the service. Keeps no
// state beyond the client, so a copy may go away while its request runs.
class PaymentAPI {
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 25'000 };
    // The largest reply body taken, 16 MiB. A page of these services holds at
    // most 100 records, and even a page of 100 subscriptions with their items
    // embedded stays a few megabytes; a longer body is abandoned while it
    // arrives and refused as an unexpected response.
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;

    explicit PaymentAPI(HTTPClient client)
        : client_(client)
    {
    }
    explicit PaymentAPI(QNetworkAccessManager* session, std::chrono::milliseconds timeout = defaultTimeout)
        : client_(session, timeout)
    {
    }
    explicit PaymentAPI(NetworkSession* session, std::chrono::milliseconds timeout = defaultTimeout)
        : client_(session, timeout)
    {
    }

    const HTTPClient& client() const { return client_; }

    // GETs base + "/" + path and decodes the reply with `T::fromJson(const JsonValue&)`.
    // Throws PaymentAPIError for every HTTP-level failure (a sentence naming
    // `provider`; a body over maxReplyBytes is an unexpected response) and
    // TransportError when no HTTP answer arrived. `headers` go after the key (a
    // service's version pin).
    template <typename T>
    QCoro::Task<T> get(QString path, QString base, QString key, QString provider, HTTPQuery query = {},
                       HTTPHeaders headers = {}) const
    {
        const QByteArray body = co_await getBody(path, base, key, provider, std::move(query), std::move(headers));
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
    QCoro::Task<QByteArray> getBody(QString path, QString base, QString key, QString provider, HTTPQuery query = {},
                                    HTTPHeaders headers = {}) const;
    // The same request, returning the parsed document undecoded (a body that is
    // not JSON throws the unexpected-response error).
    QCoro::Task<JsonValue> getJson(QString path, QString base, QString key, QString provider, HTTPQuery query = {},
                                   HTTPHeaders headers = {}) const;

    // The request the client sends (see HTTPClient::prepare); throws "Invalid API
    // address." when base and path do not form an http(s) URL.
    QNetworkRequest prepare(const QString& path, const QString& base, const QString& key, const HTTPQuery& query,
                            const HTTPHeaders& headers = {}) const;

    // The failure of a finished HTTP answer with this status, or nothing for 2xx.
    static std::optional<PaymentAPIError> statusError(int status, const QString& provider,
                                                      const QByteArray& retryAfterHeader);
    // "Retry-After" as seconds: 60 when missing or not a number, clamped to 30...3600.
    static double retryDelay(const QByteArray& retryAfterHeader);
    static PaymentAPIError unexpectedResponse(const QString& provider);

private:
    HTTPClient client_;
};

// The sentence to show for any failure a payment source catches.
QString paymentErrorMessage(const std::exception& error);
