#pragma once

#include "receipts/roll/ReceiptNotification.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class Defaults;

// The durable first-in, first-out queue of receipts waiting to print. Entries are
// saved before anything else happens to them, handed to `deliver` one at a time
// while printing is allowed (not paused, not quiet hours, roll below its limit),
// and bursts of like sales are merged into one receipt.
class PaperNotifications : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(QString storageMessage READ storageMessageText NOTIFY storageMessageChanged)

public:
    using VisibleCount = std::function<int()>;
    using Deliver = std::function<void(const ReceiptNotification&)>;
    using CanDeliver = std::function<bool()>;

    static constexpr int burstDelayMs = 2000;
    static constexpr int refreshIntervalMs = 10000;
    static constexpr qint64 burstWindowSeconds = 30;

    // Loads the queue file at `storagePath` (none: nothing is read or written)
    // and, with `timersEnabled`, starts the 10-second refresh timer.
    // `canDeliver`, when given, says whether a receipt could be shown now (a
    // screen exists); while it says no, entries stay queued instead of being
    // handed to a roll that cannot show them.
    PaperNotifications(Defaults& defaults, std::optional<QString> storagePath, bool timersEnabled,
                       VisibleCount visibleCount, Deliver deliver, CanDeliver canDeliver = {},
                       QObject* parent = nullptr);
    ~PaperNotifications() override;

    // Appends one entry, saves, and releases now (`immediate` or grouping off)
    // or when the burst timer fires.
    void enqueue(ReceiptNotification notification, bool immediate);
    // The two halves of enqueue, for receipts saved before their record: appends
    // and saves without releasing (false when the save failed and they wait in
    // memory), then releases once the record is saved too.
    bool hold(std::vector<ReceiptNotification> notifications);
    void release(bool immediate);
    // Takes back the entries of a record that could not be saved.
    void withdraw(const QString& recordKey);
    // Drops entries whose record was never saved (the process ended between the
    // two saves); that record is imported and queued again. Once, after loading.
    void discardUnrecorded(const std::function<bool(const QString& recordKey)>& recorded);
    // Releases entries as far as the rules allow; quiet hours are judged at `date`.
    void flush(const QDateTime& date);
    // Empties the queue and returns what it held; an empty list when the emptied
    // queue could not be saved (the entries then stay queued).
    std::vector<ReceiptNotification> takePending();
    // Appends entries at the end and saves; releases nothing.
    void restorePending(std::vector<ReceiptNotification> notifications);

    // Merges a burst of two or more sales, the head first, into one receipt.
    static Order group(const std::vector<Order>& orders);

    int pendingCount() const { return pendingCount_; }
    const std::optional<QString>& storageMessage() const { return storageMessage_; }
    QString storageMessageText() const { return storageMessage_.value_or(QString()); }

    const std::vector<ReceiptNotification>& queue() const { return queue_; }
    const std::optional<QString>& storagePath() const { return storagePath_; }
    bool writable() const { return writable_; }
    bool burstTimerRunning() const { return burstTimer_ != nullptr; }
    bool refreshTimerRunning() const { return refreshTimer_ != nullptr; }

    // The queue file's companions.
    QString backupPath() const;
    static QString backupPath(const QString& storagePath);

    // Writes the current queue; true on success or without a location.
    bool persist();

    static const QString saveFailedMessage; // followed by the error's description
    static const QString saveFailedPrefix;
    static const QString loadFailedMessage; // followed by the error's description
    static const QString restoredMessage;
    static const QString newerFormatMessage;
    // Entries that cannot be merged or drawn (amounts beyond what a decimal
    // holds) are kept aside in a file of their own, and the user told.
    static const QString unprintableMessage;

Q_SIGNALS:
    void pendingCountChanged(int count);
    void storageMessageChanged();

private:
    void loadPending();
    void setPendingCount(int count);
    void setStorageMessage(std::optional<QString> message);
    int visibleLimit() const;
    // Removes from the queue (after the head was taken) every sale that joins the
    // head's burst and returns them, the head not included.
    std::vector<ReceiptNotification> takeBurst(const Order& head);
    // The receipt that prints for the entries taken together (the head first).
    // Entries that cannot be merged move from `members` to `unprintable`.
    static std::optional<ReceiptNotification> merge(std::vector<ReceiptNotification>& members,
                                                    std::vector<ReceiptNotification>& unprintable);
    void setAside(const std::vector<ReceiptNotification>& entries);

    Defaults& defaults_;
    std::optional<QString> storagePath_;
    bool timersEnabled_;
    VisibleCount visibleCount_;
    Deliver deliver_;
    CanDeliver canDeliver_;

    int pendingCount_ = 0;
    std::optional<QString> storageMessage_;
    bool writable_ = true;
    std::vector<ReceiptNotification> queue_;
    QTimer* refreshTimer_ = nullptr;
    QPointer<QTimer> burstTimer_;
};
