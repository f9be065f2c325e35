/*
 * Stands in for the application behind a PaymentSource: attach installs callbacks that append
 * sales, refunds and subscription snapshots to vectors and note sale and refund keys in sets. The
 * source's "already imported" questions are answered from those same sets, so a later run over the
 * same data sees earlier sales and refunds as known. Setting receiveFailure or snapshotFailure
 * makes the matching callback throw a DodoError with that sentence.
 */
#pragma once

#include "CredentialTestDoubles.h"

#include "core/Decimal.h"
#include "core/DodoError.h"
#include "ledger/Order.h"
#include "ledger/Subscriptions.h"
#include "payments/PaymentSource.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Test doubles for a payment source's callbacks (the key store is in CredentialTestDoubles.h).
namespace testsupport {

// What the application would have recorded.
struct Recorder {
    struct Sale {
        Order order;
        QString key;
        bool notify;
    };
    struct Refund {
        QString refundKey;
        QString saleKey;
        QDateTime date;
        Decimal amount;
        QString currency;
        bool notify;
        std::optional<Decimal> tax;
    };

    std::vector<Sale> sales;
    std::vector<Refund> refunds;
    std::vector<SubscriptionCollection> snapshots;
    QSet<QString> saleKeys;
    QSet<QString> refundKeys;
    // The throw comes before recording, so the key is not marked imported and a retry sees the
    // sale as new.
    std::optional<QString> receiveFailure; // receive throws this sentence
    std::optional<QString> snapshotFailure;

    // Replaces any earlier callbacks; each lambda holds this, so the Recorder must outlive the
    // source's use of them.
    void attach(PaymentSource& source)
    {
        source.hasImported = [this](const QString& key) { return saleKeys.contains(key); };
        source.hasRefund = [this](const QString& key) { return refundKeys.contains(key); };
        source.receive = [this](const Order& order, const QString& key, bool notify) {
            if (receiveFailure)
                throw DodoError(*receiveFailure);
            sales.push_back({ order, key, notify });
            saleKeys.insert(key);
        };
        source.receiveRefund = [this](const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                      const Decimal& amount, const QString& currency, bool notify,
                                      const std::optional<Decimal>& tax) {
            // Every call is appended, even one whose refund key is already in the set.
            refunds.push_back({ refundKey, saleKey, date, amount, currency, notify, tax });
            refundKeys.insert(refundKey);
        };
        source.receiveSubscriptions = [this](const SubscriptionCollection& collection) {
            if (snapshotFailure)
                throw DodoError(*snapshotFailure);
            snapshots.push_back(collection);
        };
    }

    // Order numbers in the order the sales were received.
    QStringList saleNumbers() const
    {
        QStringList numbers;
        for (const Sale& sale : sales)
            numbers.append(sale.order.number);
        return numbers;
    }
};

} // namespace testsupport
