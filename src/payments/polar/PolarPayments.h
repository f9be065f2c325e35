#pragma once

#include "core/Decimal.h"
#include "ledger/Order.h"
#include "ledger/Subscriptions.h"
#include "payments/PaymentCredentials.h"
#include "payments/PaymentHTTP.h"
#include "payments/polar/PolarConnection.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class Defaults;

// The Polar source: the connected Polar organizations (production or sandbox),
// their published statuses and the five callbacks to the application. Refunds
// carry their tax as a seventh argument, since Polar reports it.
//
// The poll loop and the sync arrive with the Polar import; until then start()
// and sync() do nothing.
class PolarPayments : public QObject {
    Q_OBJECT

public:
    using Lookup = std::function<bool(const QString& key)>;
    using Receive = std::function<void(const Order& order, const QString& key, bool notify)>;
    using ReceiveRefund = std::function<void(const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                             const Decimal& amount, const QString& currency, bool notify,
                                             const Decimal& tax)>;
    using ReceiveSubscriptions = std::function<void(const SubscriptionCollection& collection)>;

    static constexpr auto connectionsKey = "polarConnections";

    // `credentials` absent: the keyring service "Tillory.Polar". An unreadable
    // stored list gives no connections and stays stored as it is.
    PolarPayments(Defaults& defaults, PaymentHTTP http, std::shared_ptr<PaymentCredentials> credentials = nullptr,
                  QObject* parent = nullptr);
    ~PolarPayments() override;

    Lookup hasImported;
    Lookup hasRefund;
    Receive receive;
    ReceiveRefund receiveRefund;
    ReceiveSubscriptions receiveSubscriptions;

    const std::vector<PolarConnection>& connections() const { return connections_; }
    // Connection id -> the last problem as a finished sentence.
    const QMap<QString, QString>& statuses() const { return statuses_; }
    // Ids of the connections whose sync is running.
    const QSet<QString>& syncing() const { return syncing_; }

    void start();
    QCoro::Task<> sync(QString id, bool force);

    Defaults& defaults() const { return defaults_; }
    const PaymentHTTP& http() const { return http_; }

Q_SIGNALS:
    void connectionsChanged();
    void statusesChanged();
    void syncingChanged();

private:
    Defaults& defaults_;
    PaymentHTTP http_;
    std::shared_ptr<PaymentCredentials> credentials_;
    std::vector<PolarConnection> connections_;
    QMap<QString, QString> statuses_;
    QSet<QString> syncing_;
};
