/*
 * Hands payment sources and the analytics client callbacks that capture the wiring through
 * QPointer, and turns released queue entries into tickets on the roll. Each sale, refund or
 * subscription snapshot passes through recordAndQueue: the history writes the record and may hand
 * receipts to the hold. A hold that saved is released after the record, and a throw withdraws the
 * held receipts and opens settings before rethrowing.
 */
#include "SourceWiring.h"

#include "analytics/GoogleAnalytics.h"
#include "app/AppStores.h"
#include "app/AppWindows.h"
#include "app/PaymentSources.h"
#include "app/ReceiptOrders.h"
#include "ledger/SalesHistory.h"
#include "payments/PaymentSource.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QPointer>

#include <algorithm>

SourceWiring::SourceWiring(AppStores& stores, ReceiptRoll& roll, AppWindows& windows, QObject* parent)
    : QObject(parent)
    , stores_(stores)
    , roll_(roll)
    , windows_(windows)
{
}

void SourceWiring::wire(const PaymentSources& sources)
{
    // With the QPointer, a callback that runs after the wiring is destroyed returns false or does
    // nothing instead of touching freed memory.
    QPointer<SourceWiring> self(this);
    auto hasImported = [self](const QString& key) { return self && self->stores_.history().hasImported(key); };
    auto hasRefund = [self](const QString& key) { return self && self->stores_.history().hasRefund(key); };
    auto receive = [self](const Order& order, const QString& key, bool notify) {
        if (self)
            self->receive(order, key, notify);
    };
    auto receiveRefund = [self](const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                const Decimal& amount, const QString& currency, bool notify,
                                const std::optional<Decimal>& tax) {
        if (self)
            self->receiveRefund(refundKey, saleKey, date, amount, currency, notify, tax);
    };
    auto receiveSubscriptions = [self](const SubscriptionCollection& collection) {
        if (self)
            self->receiveSubscriptions(collection);
    };

    // Every source gets the same five callbacks, so all three feed one history and one queue.
    for (PaymentSource* source : sources.all()) {
        source->hasImported = hasImported;
        source->hasRefund = hasRefund;
        source->receive = receive;
        source->receiveRefund = receiveRefund;
        source->receiveSubscriptions = receiveSubscriptions;
    }
}

void SourceWiring::wire(GoogleAnalytics& analytics)
{
    QPointer<SourceWiring> self(this);
    analytics.deliver = [self](const SalesSummary& summary) {
        if (self)
            self->stores_.notifications().enqueue(ReceiptNotification::summary(summary), true);
    };
}

// A receipt is saved in the queue before its record in the history, tagged with
// the record's key, and released once both are saved. Whenever the process ends,
// the sale is then either in the history with its receipts queued (or printed),
// or not in the history at all: the next start drops the receipts of records the
// history lacks, and the next sync imports the sale and queues them again.
void SourceWiring::recordAndQueue(const QString& key, const std::function<void(const Hold& hold)>& write)
{
    bool held = false;
    bool saved = false;
    // held tells a later failure that receipts went to the queue and must be taken back. saved is
    // the queue's own answer to the hold.
    const Hold hold = [&](std::vector<ReceiptNotification> receipts) {
        for (ReceiptNotification& receipt : receipts)
            receipt.recordKey = key;
        held = true;
        saved = stores_.notifications().hold(std::move(receipts));
    };
    try {
        write(hold);
    } catch (...) {
        // Receipts are withdrawn only when held, and found by the record key they were tagged
        // with.
        if (held)
            stores_.notifications().withdraw(key);
        windows_.showSettings();
        throw;
    }
    // Nothing is released when the hold failed to save or never ran, as with subscription
    // snapshots.
    if (saved)
        stores_.notifications().release(false);
}

void SourceWiring::receive(const Order& order, const QString& key, bool notify)
{
    recordAndQueue(key, [&](const Hold& hold) {
        stores_.history().record(order, false, key, notify, [&](const std::vector<MilestoneReceipt>& milestones) {
            // With notify false, the sale is still recorded but no receipt is held.
            if (!notify)
                return;
            // The sale's own receipt comes first, then one per milestone the history reports for
            // this record.
            std::vector<ReceiptNotification> receipts { ReceiptNotification::sale(order) };
            for (const MilestoneReceipt& milestone : milestones)
                receipts.push_back(ReceiptNotification::milestone(milestone));
            hold(std::move(receipts));
        });
    });
}

void SourceWiring::receiveRefund(const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                 const Decimal& amount, const QString& currency, bool notify,
                                 const std::optional<Decimal>& tax)
{
    recordAndQueue(refundKey, [&](const Hold& hold) {
        SalesHistory& history = stores_.history();
        history.recordRefund(refundKey, saleKey, date, amount, currency, tax, [&](const RecordedRefund& refund) {
            if (!notify)
                return;
            const std::vector<RecordedSale>& sales = history.sales();
            // The refunded sale is matched by its external id. With no match, the refund is
            // recorded but prints nothing.
            const auto sale = std::find_if(sales.begin(), sales.end(), [&](const RecordedSale& candidate) {
                return candidate.externalID == saleKey;
            });
            if (sale == sales.end())
                return;
            std::vector<ReceiptNotification> one;
            // The receipt carries the currency passed with the refund, not the sale's.
            one.push_back(ReceiptNotification::sale(ReceiptOrders::refund(refund, *sale, currency)));
            hold(std::move(one));
        });
    });
}

void SourceWiring::receiveSubscriptions(const SubscriptionCollection& collection)
{
    // Nothing is printed for a snapshot: nothing is held.
    recordAndQueue(QString(), [&](const Hold&) { stores_.history().updateSubscriptions(collection); });
}

void SourceWiring::deliverNotification(const ReceiptNotification& notification)
{
    // Refunds get a ticket without the receipt sound, summaries always play it, and milestones
    // never do.
    if (const Order* order = notification.order()) {
        roll_.showTicket(new ReceiptView(*order));
        if (!order->isRefund)
            roll_.playReceiptSound();
    } else if (const SalesSummary* summary = notification.salesSummary()) {
        roll_.showTicket(new ReceiptView(*summary));
        roll_.playReceiptSound();
    } else if (const MilestoneReceipt* milestone = notification.milestoneReceipt()) {
        roll_.showTicket(new ReceiptView(*milestone));
    }
}
