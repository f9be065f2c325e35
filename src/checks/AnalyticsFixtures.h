#pragma once

#include "checks/PaymentFixtures.h"
#include "core/Json.h"
#include "net/Credentials.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

// Google, played inside the process for the analytics self-check: the real
// analytics client sends its requests through an AnalyticsFixture, which keeps
// a copy of each and answers from the request itself. The token endpoint gets
// a fixed access token; every other request gets a runReport answer built from
// its own metrics, dimensions and start date, with different figures for
// "yesterday", other days and top-list rows, so each figure of a report shows
// which request it came from. Everything runs on the main thread.
class AnalyticsFixture : public FixtureTransport {
public:
    struct Request {
        QUrl url;
        QString method;
        QByteArray body;
    };

    // The access token of the token reply.
    static inline const QString accessToken = QStringLiteral("dummy-cred-42");
    static inline const QString timeZone = QStringLiteral("Europe/Bratislava");

    // `tokenHost`: the host of the token endpoint the client uses.
    explicit AnalyticsFixture(QString tokenHost, QObject* parent = nullptr);

    // Records the request and computes its answer.
    FixtureResponse response(const QUrl& url, const QString& method, const QByteArray& body);
    // A request body's JSON object; empty when it is missing or not an object.
    static JsonValue body(const QByteArray& bytes);

    // Every request answered, in arrival order, whatever its answer.
    const std::vector<Request>& recorded() const { return recorded_; }
    // The status of the next answers: anything but 200 answers every request,
    // token requests included, with that status and "{}".
    int responseStatus = 200;

protected:
    FixtureResponse answer(const QNetworkRequest& request, const QString& method, const QByteArray& body) override;

private:
    QString tokenHost_;
    std::vector<Request> recorded_;
};

// A keyring held in memory that can be made to refuse saving.
class AnalyticsFixtureKeys : public MemoryCredentials {
public:
    static inline const QString failureMessage = QStringLiteral("Fixture keyring unavailable");

    // Throws failureMessage and stores nothing while `fail` is set.
    QCoro::Task<void> save(QString value, QString id) override;

    bool fail = false;
};
