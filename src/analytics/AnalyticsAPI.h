#pragma once

#include "analytics/AnalyticsConnection.h"
#include "analytics/AnalyticsError.h"
#include "core/Json.h"
#include "ledger/AnalyticsDailyReport.h"
#include "net/NetworkSession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
struct AnalyticsCredential;

// The sentence to show for any failure the analytics client catches.
QString analyticsErrorMessage(const std::exception& error);

// The day a website summary reports on.
enum class AnalyticsDay { yesterday, today };

namespace AnalyticsDays {
QString rawValue(AnalyticsDay day); // "Yesterday", "Today"
std::optional<AnalyticsDay> fromRawValue(const QString& text);
} // namespace AnalyticsDays

// One request to Google, ready to send.
struct AnalyticsRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    QByteArray body;
};

// Where the client's requests go. The defaults honour the TILLORY_GOOGLE_* and
// TILLORY_GA_* overrides (https, or http to a loopback address).
struct AnalyticsEndpoints {
    QString auth; // scheme and host of the sign-in page
    QString token; // the full token endpoint URL
    QString userinfo; // scheme and host of the account identity endpoint
    QString data; // scheme and host of the Data API
    QString admin; // scheme and host of the Admin API

    static AnalyticsEndpoints current();
};

// The website analytics' access to Google. Keeps no state between calls, so one
// value serves any number of overlapping requests; it sends through a network
// manager it does not own, or one a NetworkSession makes on the first request;
// either must outlive every request.
class AnalyticsAPI {
public:
    static constexpr int timeoutMs = 30'000;
    static constexpr qint64 maxReplyBytes = 1'999'999;

    explicit AnalyticsAPI(QNetworkAccessManager* session, AnalyticsEndpoints endpoints = AnalyticsEndpoints::current())
        : session_(session)
        , endpoints_(std::move(endpoints))
    {
    }
    explicit AnalyticsAPI(NetworkSession* session, AnalyticsEndpoints endpoints = AnalyticsEndpoints::current())
        : lazySession_(session)
        , endpoints_(std::move(endpoints))
    {
    }

    QNetworkAccessManager* session() const { return lazySession_ ? lazySession_->manager() : session_; }
    const AnalyticsEndpoints& endpoints() const { return endpoints_; }

    // Sends one request (30 s, no cache, no redirects followed) and returns the
    // reply's top-level JSON object. `auth`: the request goes to the token
    // endpoint, so a 400 means the sign-in was refused.
    QCoro::Task<JsonValue> json(AnalyticsRequest request, bool auth) const;
    // The error for an HTTP answer other than 200.
    static AnalyticsError statusError(int status, bool auth);

    // A runReport request for the connection's property. `dimension` asks for the
    // top three rows ordered by the first metric; `scopeToConnection` filters by
    // the connection's web stream, or by its host names.
    AnalyticsRequest request(const AnalyticsConnection& connection, const QString& token, const QString& date,
                             const QStringList& metrics, const std::optional<QString>& dimension,
                             bool scopeToConnection, const std::optional<QString>& endDate = std::nullopt) const;

    // Request `index` of a day's report: 0 the day's totals, 1 those of the day
    // before, 2 the top pages, 3 the top channels, 4 the hosts of the last 28 days.
    AnalyticsRequest dailyRequest(const AnalyticsConnection& connection, const QString& token, AnalyticsDay day,
                                  int index) const;

    // One day's website report: four requests one after the other (five when the
    // day shows no traffic at all), each reply checked.
    QCoro::Task<AnalyticsDailyReport> report(AnalyticsConnection connection, QString token, AnalyticsDay day) const;

    // A service-account credential exchanged for an access token.
    QCoro::Task<QString> token(AnalyticsCredential credential) const;

    // The jwt-bearer exchange of a freshly signed assertion.
    AnalyticsRequest assertionRequest(const AnalyticsCredential& credential) const;
    // A POST of form fields to the token endpoint.
    AnalyticsRequest tokenRequest(const QList<std::pair<QString, QString>>& form) const;
    // Form fields as an application/x-www-form-urlencoded body, in the given order.
    static QByteArray formBody(const QList<std::pair<QString, QString>>& form);
    // A request with the client's settings, sent with a bearer token when one is given.
    static QNetworkRequest prepared(const QUrl& url, const std::optional<QString>& token = std::nullopt);

private:
    QNetworkAccessManager* session_ = nullptr;
    NetworkSession* lazySession_ = nullptr;
    AnalyticsEndpoints endpoints_;
};
