#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// Canned payment-service answers for the payment self-check, served inside the
// process: the real Stripe and Dodo Payments sources send their requests through
// a FixtureTransport, which hands each one to a FixtureRouter instead of the
// network. The request keeps the host the source addressed, so one router
// serves both services. Everything runs on the main thread.

struct FixtureResponse {
    int status = 200;
    QByteArray data;
    QMap<QString, QString> headers;
};

class FixtureRouter {
public:
    struct Request {
        QString key;
        QString method; // empty when the request had none
        std::optional<QString> stripeVersion;
    };

    // Host and path, then ":after=" and the "starting_after" cursor when one is
    // given, then ":page=" and "page_number" unless it is 0 or absent. Other
    // query items never change the key.
    static QString routingKey(const QUrl& url);
    // The key prefix of a service base address (host and any leading path), so
    // routes follow the base wherever an override points it.
    static QString prefix(const QString& base);

    // Records the request and returns its route, or 404 with "{}".
    FixtureResponse response(const QUrl& url, const QString& method, const std::optional<QString>& stripeVersion);

    void setRoute(const QString& key, FixtureResponse response) { routes_.insert(key, std::move(response)); }
    void setRoute(const QString& key, const JsonValue& body, int status = 200, QMap<QString, QString> headers = {})
    {
        setRoute(key, FixtureResponse { status, body.toJson(), std::move(headers) });
    }

    const std::vector<Request>& requests() const { return requests_; }
    qsizetype requestCount() const { return qsizetype(requests_.size()); }
    // Every recorded request was a GET (also when none was made).
    bool readOnly() const;
    // Every recorded request whose key begins with `stripePrefix` carried the
    // Stripe-Version "2024-06-20" (also when there was none).
    bool stripeVersionPinned(const QString& stripePrefix) const;

private:
    QHash<QString, FixtureResponse> routes_;
    std::vector<Request> requests_;
};

// A network manager that answers every request from its router; nothing leaves
// the process. A fixture that computes its answers overrides answer().
class FixtureTransport : public QNetworkAccessManager {
public:
    explicit FixtureTransport(QObject* parent = nullptr);

    FixtureRouter& router() { return router_; }
    const FixtureRouter& router() const { return router_; }

    // Aborts the replies still waiting for their answer.
    void cancelAll();

    // While off, requests are recorded but never answered, as by a service that
    // does not respond; cancelAll() still ends them.
    void setAnswering(bool answering) { answering_ = answering; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;
    // The answer to one request; `body` is what was sent with it.
    virtual FixtureResponse answer(const QNetworkRequest& request, const QString& method, const QByteArray& body);

private:
    FixtureRouter router_;
    bool answering_ = true;
};

// Builders of the service objects the fixtures serve. Keys come out sorted.
namespace PaymentFixtures {

// An object with its members sorted by key.
JsonValue object(std::vector<JsonValue::Member> members);
// "2026-01-31T09:00:00Z": UTC, whole seconds.
QString isoText(const QDateTime& moment);
// Seconds since 1970 as a floating-point number.
JsonValue unixSeconds(const QDateTime& moment);

// A succeeded Dodo Payments payment of 13.50 USD with 1.50 tax, brand "brand_A".
JsonValue dodoPayment(const QString& id, const QDateTime& created);
// A succeeded, captured test-mode Stripe charge; "invoice" only when given.
JsonValue charge(const QString& id, const QString& currency, std::int64_t amount, const std::optional<QString>& invoice,
                 const QDateTime& created);

} // namespace PaymentFixtures
