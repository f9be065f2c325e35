#pragma once

#include "payments/PaymentSource.h"
#include "payments/dodo/DodoConnection.h"

#include <QCoroTask>

#include <optional>

// The Dodo Payments source: connected Dodo Payments accounts (test or live,
// optionally one brand), their statuses, the keys read from the keyring in this
// run and the retry back-off. Sales, refunds and subscription snapshots reach
// the application only through the five callbacks of PaymentSource.
//
// The sync cycle arrives with the Dodo Payments import; until then start() does
// not poll and a sync started from elsewhere ends without touching anything.
class DodoPayments : public PaymentSourceFrame<DodoConnection> {
    Q_OBJECT

public:
    static constexpr auto connectionsKey = "dodoConnections";

    // `credentials` absent: the keyring service "Coinpost.DodoPayments".
    DodoPayments(Defaults& defaults, PaymentHTTP http, std::shared_ptr<PaymentCredentials> credentials = nullptr,
                 QObject* parent = nullptr);

    // Polling starts with the sync cycle; for now there is nothing to poll with,
    // and reading the keys from the keyring would only ask the user for nothing.
    void start() {}

protected:
    QCoro::Task<std::optional<QDateTime>> fetch(DodoConnection copy, QString key, QDateTime now,
                                                CancelToken token) override;
};
