#pragma once

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsConnection.h"
#include "payments/PaymentSource.h"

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
struct SalesSummary;

// The application's one Google Analytics client: the connected websites, their
// credentials in the keyring (cached in memory once read), and what it
// publishes about their daily reports. It knows nothing of the receipts:
// printable summaries leave through `deliver`.
class GoogleAnalytics : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const SalesSummary&)>;

    // Loads "analyticsConnections". A value that cannot be read gives no
    // connections; it is kept aside under "analyticsConnections.unreadable" and
    // the user is told (under errors()[connectionsKey]).
    GoogleAnalytics(Defaults& defaults, std::shared_ptr<PaymentCredentials> keys, AnalyticsAPI api,
        QObject* parent = nullptr);
    ~GoogleAnalytics() override;

    static inline const QString connectionsKey = QStringLiteral("analyticsConnections");

    const std::vector<AnalyticsConnection>& connections() const { return connections_; }
    const AnalyticsConnection* connection(const QString& id) const;
    // Connections whose daily report is being fetched.
    const QSet<QString>& busy() const { return busy_; }
    // Connection id -> the failure sentence of its last print; a stored list that
    // could not be read is reported under connectionsKey.
    const QHash<QString, QString>& errors() const { return errors_; }

    // Receives each printable website summary.
    Deliver deliver;

    // Fetches one day's website report of a connection and hands its summary to
    // `deliver`, or records the failure in errors(). Never throws; one print per
    // connection at a time.
    QCoro::Task<void> printDaily(QString id, AnalyticsDay day);

    // Connects a website with a service-account key file, after proving access
    // with a report for yesterday. Throws the message to show (AnalyticsError,
    // or the keyring's DodoError), PaymentCancelled when `token` was cancelled.
    QCoro::Task<void> connect(QString property, QString domain, bool includeWWW, QByteArray data,
        CancelToken token = {});

    // Removes the keyring item first; only when that worked does the connection
    // go, with its caches and error. Throws the keyring's DodoError.
    QCoro::Task<void> disconnect(QString id);

    Defaults& defaults() const { return defaults_; }
    const AnalyticsAPI& api() const { return api_; }

    static QString duplicateMessage() { return QStringLiteral("This property and domain are already connected."); }
    static QString credentialsUnavailableMessage()
    {
        return QStringLiteral("Credentials are unavailable in the system keyring. Reconnect this domain.");
    }
    static QString unreadableListMessage()
    {
        return QStringLiteral("Saved Google Analytics connections could not be read. They were kept aside; "
                              "reconnect your websites.");
    }

Q_SIGNALS:
    // Any of connections, busy or errors changed.
    void changed();

private:
    // The report of one print; throws its failure.
    QCoro::Task<AnalyticsDailyReport> fetchReport(AnalyticsConnection connection, QString credential, AnalyticsDay day);
    // Throws duplicateMessage() when another connection, or a connect that is
    // saving, has this property and domain.
    void checkDuplicate(const QString& propertyID, const QString& domain, const std::optional<QString>& replacing) const;
    // Saves the credential and stores the connection (in place of one with its
    // id, else appended), holding the property and domain while the keyring saves.
    QCoro::Task<void> store(AnalyticsConnection connection, QString credential);
    void persist();

    Defaults& defaults_;
    std::shared_ptr<PaymentCredentials> keys_;
    AnalyticsAPI api_;
    std::vector<AnalyticsConnection> connections_;
    QSet<QString> busy_;
    QHash<QString, QString> errors_;
    QHash<QString, QString> credentialCache_;
    // Property and domain of connects that are saving their credential.
    QSet<QString> saving_;
};
