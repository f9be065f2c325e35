#pragma once

#include "core/Decimal.h"
#include "core/DodoError.h"
#include "ledger/Order.h"
#include "ledger/Subscriptions.h"
#include "payments/PaymentCredentials.h"
#include "payments/PaymentSource.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Test doubles for a payment source's callbacks and key store.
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
    std::optional<QString> receiveFailure; // receive throws this sentence
    std::optional<QString> snapshotFailure;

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
            refunds.push_back({ refundKey, saleKey, date, amount, currency, notify, tax });
            refundKeys.insert(refundKey);
        };
        source.receiveSubscriptions = [this](const SubscriptionCollection& collection) {
            if (snapshotFailure)
                throw DodoError(*snapshotFailure);
            snapshots.push_back(collection);
        };
    }

    QStringList saleNumbers() const
    {
        QStringList numbers;
        for (const Sale& sale : sales)
            numbers.append(sale.order.number);
        return numbers;
    }
};

// A memory key store that counts reads and can refuse.
class TestCredentials : public MemoryCredentials {
public:
    int reads = 0;
    bool refuseSave = false;
    bool refuseRemove = false;

    QCoro::Task<std::optional<QString>> read(QString id) override
    {
        ++reads;
        return MemoryCredentials::read(std::move(id));
    }
    // Saves end this long after they start, as a keyring's round trip does.
    int saveDelayMs = 0;
    int savesStarted = 0;

    QCoro::Task<void> save(QString value, QString id) override
    {
        if (refuseSave)
            throw DodoError(QStringLiteral("The API key could not be saved to the system keyring."));
        ++savesStarted;
        if (saveDelayMs > 0)
            return delayedSave(std::move(value), std::move(id));
        return MemoryCredentials::save(std::move(value), std::move(id));
    }
    // While set, a removal takes effect at once (a keyring carries out requests
    // in the order they come) but reports back only once it is cleared.
    bool holdRemovals = false;

    QCoro::Task<void> remove(QString id) override
    {
        if (refuseRemove)
            throw DodoError(QStringLiteral("The connection could not be removed from the system keyring."));
        if (holdRemovals)
            return heldRemove(std::move(id));
        return MemoryCredentials::remove(std::move(id));
    }

private:
    QCoro::Task<void> delayedSave(QString value, QString id)
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(saveDelayMs));
        co_await MemoryCredentials::save(std::move(value), std::move(id));
    }
    QCoro::Task<void> heldRemove(QString id)
    {
        co_await MemoryCredentials::remove(std::move(id));
        while (holdRemovals)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
};

} // namespace testsupport
