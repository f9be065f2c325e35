#pragma once

#include "core/Decimal.h"
#include "ledger/HistoryRecords.h"
#include "ledger/HistoryStorage.h"
#include "ledger/Order.h"
#include "ledger/SalesSummary.h"
#include "ledger/Subscriptions.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Defaults;
class ServiceNames;

// The application's one ledger: every recorded sale and refund, the latest
// subscription snapshot per connection and the milestones already delivered.
// Every change is written whole before the call returns; when the write fails
// the change is taken back out of memory, so memory and file never disagree.
// A history that could not be loaded stays read-only for the rest of the run.
class SalesHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString storageMessage READ storageMessageText NOTIFY storageMessageChanged)

public:
    // How the history is read: whole before the constructor returns, or a slice
    // per turn of the event loop, so a large one never holds it for long.
    enum class LoadMode { whole, inSlices };

    // Loads the history in `directory`; never fails (a load failure is reported
    // through storageMessage and makes the history read-only).
    SalesHistory(Defaults& defaults, const QString& directory, QObject* parent = nullptr);
    SalesHistory(Defaults& defaults, const QString& directory, LoadMode mode, QObject* parent = nullptr);
    ~SalesHistory() override;

    // Until the load is over the history reads as empty. Every change (record,
    // refund, snapshot, milestone, save) first loads the rest, so none is ever
    // made to a partial history.
    bool isLoaded() const { return !loading_; }
    // Loads whatever is left now; loaded() has been emitted when it returns.
    void finishLoading();

    const std::vector<RecordedSale>& sales() const { return sales_; }
    const std::vector<RecordedRefund>& refunds() const { return refunds_; }
    const std::vector<SubscriptionCollection>& subscriptionCollections() const { return subscriptionCollections_; }
    const std::set<QString>& delivered() const { return delivered_; }
    const std::optional<QString>& storageMessage() const { return storageMessage_; }
    QString storageMessageText() const { return storageMessage_.value_or(QString()); }
    bool isWritable() const { return writable_; }
    Defaults& defaults() const { return defaults_; }
    const QString& directory() const { return storage_.directory(); }

    // Whether a sale with this import key is recorded (sales without one never match).
    bool hasImported(const QString& externalID) const;
    // Whether a refund with this key is recorded.
    bool hasRefund(const QString& refundID) const;

    // Called with what a record operation is about to save, right before the
    // save; what it throws fails the operation like a failed save.
    using BeforeSave = std::function<void(const std::vector<MilestoneReceipt>& milestones)>;
    using BeforeRefundSave = std::function<void(const RecordedRefund& refund)>;

    // Records one sale and returns the milestones it reached, in print order.
    // A sale whose import key is already recorded changes nothing and returns none.
    // Throws DodoError when the history cannot be saved (nothing is kept then).
    std::vector<MilestoneReceipt> record(const Order& order, bool demo, const std::optional<QString>& externalID,
                                         bool notifyMilestones, const BeforeSave& beforeSave = {});

    // Records one refund against its sale. Returns nothing when the refund is
    // already recorded. Throws DodoError when it cannot be matched, would refund
    // more than was paid or more tax than the sale carried, or cannot be saved.
    std::optional<RecordedRefund> recordRefund(const QString& id, const QString& paymentID, const QDateTime& date,
                                               const Decimal& amount, const QString& currency,
                                               const std::optional<Decimal>& knownTax,
                                               const BeforeRefundSave& beforeSave = {});

    // Replaces the snapshot of the collection's connection (appended last).
    void updateSubscriptions(const SubscriptionCollection& collection);

    // Best day / best week of a finished period: a milestone when the period
    // beat every earlier one of its scope, once per period. Never throws.
    std::optional<MilestoneReceipt> bestMilestone(SummaryPeriod period, const SalesSummary& summary,
                                                  const QDateTime& endingAt);
    struct BestPeriodResult {
        std::optional<MilestoneReceipt> milestone;
        bool saveFailed = false; // the period beat the others but could not be recorded
    };
    BestPeriodResult evaluateBestPeriod(SummaryPeriod period, const SalesSummary& summary, const QDateTime& endingAt);

    // The period that contains the instant one second before `endingAt`, for one scope.
    std::optional<SalesSummary> summary(SummaryPeriod period, const QDateTime& endingAt, const QString& service,
                                        const QString& currency, const std::optional<QString>& serviceID,
                                        bool demo) const;
    // One summary per scope with sales and activity in the period, by scope key.
    std::vector<SalesSummary> summaries(SummaryPeriod period, const QDateTime& endingAt) const;
    // The whole days from `from` through `through`, one summary per service and
    // currency (demo sales left out), compared with the same span just before.
    std::vector<SalesSummary> customSummaries(const QDateTime& from, const QDateTime& through) const;

    // Display name of the sale's connection: the Dodo Payments or Stripe
    // connection's current name, else the name recorded with the sale, else the
    // project name.
    QString serviceName(const RecordedSale& sale) const;

    // Saves the whole history. Throws DodoError; undoes nothing itself.
    void persist();

    static QString loadFailedPrefix();
    static QString saveFailedPrefix();

Q_SIGNALS:
    // The load is over (successful or not); changed() follows.
    void loaded();
    void storageMessageChanged();
    // Sales, refunds, snapshots or delivered milestones changed.
    void changed();

private:
    std::optional<SalesSummary> summary(SummaryPeriod period, const QDateTime& endingAt, const QString& service,
                                        const QString& currency, const std::optional<QString>& serviceID, bool demo,
                                        const ServiceNames& names) const;
    void setStorageMessage(std::optional<QString> message);
    void appendSale(RecordedSale sale);
    // Encodes sale `index` for saves and keeps it in encoded_.
    void keepEncoded(std::size_t index);
    void popSale();
    void encodeMissing();
    void continueLoading(const QDeadlineTimer& deadline);

    Defaults& defaults_;
    HistoryStorage storage_;
    std::vector<RecordedSale> sales_;
    std::vector<RecordedRefund> refunds_;
    std::vector<SubscriptionCollection> subscriptionCollections_;
    std::set<QString> delivered_;
    std::optional<QString> storageMessage_;
    bool writable_ = true;
    std::unique_ptr<HistoryStorage::Loading> loading_;
    QTimer loadTimer_;

    // Each record's encoded bytes, kept beside it so a save re-encodes only what
    // changed. Sales read from the file keep the bytes they were read from (the
    // file's bytes stay in memory anyway: loaded sales read their receipt orders
    // from them), so neither the load nor the first save encodes them; refunds
    // and snapshots read from the file are encoded by the first save. A record
    // is never changed in place: a change replaces it and its entry here.
    EncodedHistory encoded_;
};
