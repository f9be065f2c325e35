#pragma once

#include "core/Decimal.h"
#include "receipts/roll/ReceiptNotification.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppStores;
class AppWindows;
class GoogleAnalytics;
class ReceiptRoll;
struct Order;
struct PaymentSources;
struct SubscriptionCollection;

// The road of a sale: what the payment sources and the analytics client report
// is recorded in the history and queued as receipts, and what the queue
// releases is printed on the roll. The sources and the client know nothing of
// the history or the receipts; the callbacks installed here hold the wiring
// weakly and do nothing once it is gone.
class SourceWiring : public QObject {
    Q_OBJECT
public:
    SourceWiring(AppStores& stores, ReceiptRoll& roll, AppWindows& windows, QObject* parent = nullptr);

    // Sets the five callbacks of each source, before any of them starts.
    void wire(const PaymentSources& sources);
    // Website summaries go to the queue to print at once.
    void wire(GoogleAnalytics& analytics);

    // The sources' callbacks. A recording that fails opens the settings window
    // and reaches the source unchanged.
    void receive(const Order& order, const QString& key, bool notify);
    void receiveRefund(const QString& refundKey, const QString& saleKey, const QDateTime& date, const Decimal& amount,
                       const QString& currency, bool notify, const std::optional<Decimal>& tax);
    void receiveSubscriptions(const SubscriptionCollection& collection);

    // A released queue entry becomes a receipt on the roll.
    void deliverNotification(const ReceiptNotification& notification);

private:
    // Hands receipts to the queue, held until their record is saved.
    using Hold = std::function<void(std::vector<ReceiptNotification> receipts)>;
    // Runs `write`, which records in the history and may hold receipts for the
    // record `key`; they are released once the record is saved, or taken back
    // when recording fails, which opens the settings window and reaches the
    // caller unchanged.
    void recordAndQueue(const QString& key, const std::function<void(const Hold& hold)>& write);

    AppStores& stores_;
    ReceiptRoll& roll_;
    AppWindows& windows_;
};
