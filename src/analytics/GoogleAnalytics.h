#pragma once

#include "analytics/AnalyticsConnection.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Defaults;
class PaymentCredentials;
class QNetworkAccessManager;
struct SalesSummary;

// The day a website summary reports on.
enum class AnalyticsDay { yesterday, today };

namespace AnalyticsDays {
QString rawValue(AnalyticsDay day); // "Yesterday", "Today"
std::optional<AnalyticsDay> fromRawValue(const QString& text);
} // namespace AnalyticsDays

// The client's request layer over its own network manager. The report requests
// themselves arrive with the analytics reports.
class AnalyticsAPI {
public:
    explicit AnalyticsAPI(QNetworkAccessManager* session) : session_(session) {}
    QNetworkAccessManager* session() const { return session_; }

private:
    QNetworkAccessManager* session_;
};

// The application's one Google Analytics client: the connected websites and
// what it publishes about their daily reports. It knows nothing of the receipts:
// printable summaries leave through `deliver`.
class GoogleAnalytics : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const SalesSummary&)>;

    // Loads "analyticsConnections"; an unreadable value gives no connections and
    // stays stored as it is.
    GoogleAnalytics(Defaults& defaults, std::shared_ptr<PaymentCredentials> keys, AnalyticsAPI api,
        QObject* parent = nullptr);
    ~GoogleAnalytics() override;

    static inline const QString connectionsKey = QStringLiteral("analyticsConnections");

    const std::vector<AnalyticsConnection>& connections() const { return connections_; }
    // Connections whose daily report is being fetched.
    const QSet<QString>& busy() const { return busy_; }
    // Connection id -> the failure sentence of its last print.
    const QHash<QString, QString>& errors() const { return errors_; }

    // Receives each printable website summary.
    Deliver deliver;

    // Fetches and delivers one day's website summary. Reports come with the
    // analytics reports; until then this does nothing.
    QCoro::Task<void> printDaily(QString id, AnalyticsDay day);

    Defaults& defaults() const { return defaults_; }
    const AnalyticsAPI& api() const { return api_; }

Q_SIGNALS:
    // Any of connections, busy or errors changed.
    void changed();

private:
    Defaults& defaults_;
    std::shared_ptr<PaymentCredentials> keys_;
    AnalyticsAPI api_;
    std::vector<AnalyticsConnection> connections_;
    QSet<QString> busy_;
    QHash<QString, QString> errors_;
};
