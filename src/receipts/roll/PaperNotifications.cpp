/*
 * Keeps a queue of receipt notifications in memory and mirrors it to a snapshot file with a
 * backup. It hands entries to `deliver_` only when printing is allowed. `enqueue` saves new
 * entries, then `release` flushes them at once or after a burst delay when sales are grouped.
 * `flush` checks pause, quiet hours, the visible limit and `canDeliver_`, takes the head plus
 * matching sales, merges them into one order, and saves the shortened queue before delivering.
 * `persist` moves the last good file into the backup before writing. `loadPending` falls back to
 * that backup, and a load it cannot repair sets `writable_` to false so no later save overwrites
 * the files. Problems reach the user through `storageMessage`.
 */
#include "PaperNotifications.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"
#include "ledger/Preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <iterator>

// The trailing space separates the message from the failure description appended to it.
const QString PaperNotifications::saveFailedMessage = QStringLiteral(
    "Queued receipts could not be saved. They will wait until storage is available. ");
// Without a description appended, this prefix identifies every save-failure message, so a later
// successful save can clear it.
const QString PaperNotifications::saveFailedPrefix = QStringLiteral("Queued receipts could not be saved.");
const QString PaperNotifications::loadFailedMessage = QStringLiteral(
    "Queued receipts could not be loaded. Existing files were preserved. ");
const QString PaperNotifications::restoredMessage = QStringLiteral(
    "Queued receipts were restored from backup. Some receipts may reappear.");
const QString PaperNotifications::newerFormatMessage = QStringLiteral(
    "The queued-receipt format requires a newer Tillory.");
const QString PaperNotifications::unprintableMessage = QStringLiteral("Some queued receipts could not be printed.");

namespace {

// A failure of one storage step, with the description shown after the message.
struct StorageFailure {
    QString description;
};

QString describe(const QString& error, const QString& path)
{
    if (!error.isEmpty())
        return error;
    // Used when the read gives no error text: only the file name is shown, not the full path.
    return QStringLiteral("The file %1 could not be read.").arg(QFileInfo(path).fileName());
}

QByteArray readOrThrow(const QString& path)
{
    QString error;
    std::optional<QByteArray> bytes = Paths::readFile(path, &error);
    if (!bytes)
        throw StorageFailure { describe(error, path) };
    return *bytes;
}

void writeOrThrow(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!Paths::writeAtomically(path, bytes, &error))
        throw StorageFailure { error.isEmpty() ? QStringLiteral("The file could not be written.") : error };
}

PendingSnapshot decodeOrThrow(const QByteArray& bytes)
{
    try {
        return PendingSnapshot::decode(bytes);
    } catch (const JsonError& error) {
        // JSON errors become StorageFailure, so callers catch one type for every storage step.
        throw StorageFailure { QString::fromUtf8(error.what()) };
    }
}

// Whether the raw bytes are a document of another format version: an object
// whose "version" is an integer other than the current one.
bool isOtherVersion(const QString& path)
{
    // A missing or non-integer version counts as damage, not as another format, and lets the
    // backup be tried.
    const std::optional<Decimal> version = Paths::declaredVersion(path);
    if (!version || !version->isInteger())
        return false;
    const std::optional<std::int64_t> number = version->toInt64();
    // A version too large for int64 is treated the same way, as not another version.
    return number && *number != PendingSnapshot::currentVersion;
}

} // namespace

PaperNotifications::PaperNotifications(Defaults& defaults, std::optional<QString> storagePath, bool timersEnabled,
                                       VisibleCount visibleCount, Deliver deliver, CanDeliver canDeliver,
                                       QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , storagePath_(std::move(storagePath))
    , timersEnabled_(timersEnabled)
    , visibleCount_(std::move(visibleCount))
    , deliver_(std::move(deliver))
    , canDeliver_(std::move(canDeliver))
{
    // The queue and `writable_` are settled before any timer can call `flush`.
    loadPending();
    if (timersEnabled_) {
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setInterval(refreshIntervalMs);
        // A coarse timer gives the second of slack the refresh may have.
        refreshTimer_->setTimerType(Qt::CoarseTimer);
        // The periodic flush also retries a save that failed earlier, since `flush` saves before
        // printing whenever the queue is not empty.
        connect(refreshTimer_, &QTimer::timeout, this, [this] { flush(Clock::now()); });
        refreshTimer_->start();
    }
}

PaperNotifications::~PaperNotifications() = default;

QString PaperNotifications::backupPath(const QString& storagePath)
{
    return storagePath + QStringLiteral(".backup");
}

QString PaperNotifications::backupPath() const
{
    return storagePath_ ? backupPath(*storagePath_) : QString();
}

void PaperNotifications::setPendingCount(int count)
{
    // The signal fires only on a real change.
    if (pendingCount_ == count)
        return;
    pendingCount_ = count;
    Q_EMIT pendingCountChanged(count);
}

void PaperNotifications::setStorageMessage(std::optional<QString> message)
{
    if (storageMessage_ == message)
        return;
    storageMessage_ = std::move(message);
    Q_EMIT storageMessageChanged();
}

int PaperNotifications::visibleLimit() const
{
    const std::int64_t stored = defaults_.integer(TilloryPreferences::maxVisibleReceipts);
    // The stored preference is kept between 1 and 20: 0 becomes 1 and 50 becomes 20.
    return static_cast<int>(std::clamp<std::int64_t>(stored, 1, 20));
}

void PaperNotifications::enqueue(ReceiptNotification notification, bool immediate)
{
    std::vector<ReceiptNotification> one;
    one.push_back(std::move(notification));
    // Only a saved entry is released; an unsaved one waits in memory for the refresh timer.
    if (hold(std::move(one)))
        release(immediate);
}

bool PaperNotifications::hold(std::vector<ReceiptNotification> notifications)
{
    for (ReceiptNotification& notification : notifications)
        queue_.push_back(std::move(notification));
    setPendingCount(static_cast<int>(queue_.size()));
    return persist(); // on failure the entries wait in memory; the refresh timer retries the save
}

void PaperNotifications::release(bool immediate)
{
    // An immediate release, or grouping turned off, prints at once. Otherwise one single-shot
    // timer gathers the sales that arrive within `burstDelayMs`.
    if (immediate || !defaults_.boolean(TilloryPreferences::groupSales)) {
        flush(Clock::now());
        return;
    }
    // A running timer already has a flush scheduled. Without timers, the entries wait for a later
    // immediate release.
    if (burstTimer_ || !timersEnabled_)
        return;
    burstTimer_ = new QTimer(this);
    burstTimer_->setSingleShot(true);
    burstTimer_->setInterval(burstDelayMs);
    connect(burstTimer_, &QTimer::timeout, this, [this] {
        if (burstTimer_)
            burstTimer_->deleteLater();
        burstTimer_ = nullptr;
        flush(Clock::now());
    });
    burstTimer_->start();
}

void PaperNotifications::withdraw(const QString& recordKey)
{
    // Every entry with this record key is removed, not only the first.
    const auto removed = std::erase_if(queue_,
                                       [&](const ReceiptNotification& entry) { return entry.recordKey == recordKey; });
    if (removed == 0)
        return;
    setPendingCount(static_cast<int>(queue_.size()));
    // Should this save fail, the file still lists them, and the next start drops
    // them because the history never got their record.
    persist();
}

void PaperNotifications::discardUnrecorded(const std::function<bool(const QString& recordKey)>& recorded)
{
    // Entries without a record key always stay.
    const auto removed = std::erase_if(
        queue_, [&](const ReceiptNotification& entry) { return entry.recordKey && !recorded(*entry.recordKey); });
    if (removed == 0)
        return;
    setPendingCount(static_cast<int>(queue_.size()));
    persist();
}

void PaperNotifications::flush(const QDateTime& date)
{
    // The checks run from cheapest to most costly; the file is saved only when something is due to
    // print.
    if (defaults_.boolean(TilloryPreferences::pauseReceipts))
        return;
    if (NotificationPolicy { &defaults_ }.quiet(date))
        return;
    if (queue_.empty())
        return;
    if (!persist())
        return; // nothing prints while the queue cannot be saved
    while (!queue_.empty()) {
        // Without a `visibleCount_` callback, nothing counts as visible.
        const int visible = visibleCount_ ? visibleCount_() : 0;
        if (visible >= visibleLimit())
            return;
        // Only taken from the queue when it can be shown; otherwise it waits.
        if (canDeliver_ && !canDeliver_())
            return;

        // A full copy of the queue, used to undo the take when the save below fails.
        std::vector<ReceiptNotification> kept = queue_;
        std::vector<ReceiptNotification> taken;
        taken.push_back(std::move(queue_.front()));
        queue_.erase(queue_.begin());
        const Order* sale = taken.front().order();
        // Only sales gather a burst, and only while grouping is on.
        if (sale && defaults_.boolean(TilloryPreferences::groupSales)) {
            std::vector<ReceiptNotification> joined = takeBurst(*sale);
            std::move(joined.begin(), joined.end(), std::back_inserter(taken));
        }
        std::vector<ReceiptNotification> unprintable;
        const std::optional<ReceiptNotification> head = merge(taken, unprintable);
        // Set aside before the queue is saved without them, so they are never
        // only in memory.
        if (!unprintable.empty())
            setAside(unprintable);
        // Saved as removed before it prints, so a crash never loses or repeats it.
        if (!persist()) {
            queue_ = std::move(kept);
            setPendingCount(static_cast<int>(queue_.size()));
            return;
        }
        setPendingCount(static_cast<int>(queue_.size()));
        // When every taken entry went aside, there is nothing to deliver and the loop moves on to
        // the next head.
        if (!head || !deliver_)
            continue;
        try {
            // An exception from delivery writes all taken entries to a file of their own, since
            // they are already gone from the saved queue.
            deliver_(*head);
        } catch (const std::exception&) {
            // It left the queue already: kept aside as its entries were queued.
            setAside(taken);
        }
    }
}

std::optional<ReceiptNotification> PaperNotifications::merge(std::vector<ReceiptNotification>& members,
                                                             std::vector<ReceiptNotification>& unprintable)
{
    // `group` can throw when summing amounts, which is how entries whose amounts cannot be worked
    // out are found.
    const auto grouped = [](const std::vector<ReceiptNotification>& entries) {
        std::vector<Order> burst;
        for (const ReceiptNotification& entry : entries)
            burst.push_back(*entry.order());
        return ReceiptNotification::sale(group(burst));
    };
    const Order* head = members.empty() ? nullptr : members.front().order();
    // An entry that is not a sale is returned unchanged; `takeBurst` never adds others after it.
    if (!head)
        return members.empty() ? std::nullopt : std::optional(members.front());
    try {
        if (members.size() > 1)
            return grouped(members);
        // A sale alone is worked out the same way: its receipt shows these amounts.
        group({ *head });
        // The merged result of a single sale is discarded; the entry is delivered as it was
        // queued.
        return members.front();
    } catch (const std::exception&) {
    }
    // Amounts beyond what a decimal holds (a damaged or crafted file): the sales
    // whose own amounts cannot be worked out go aside, the others print together.
    std::vector<ReceiptNotification> good;
    // Each entry is tried alone, to find which ones fail on their own.
    for (ReceiptNotification& entry : members) {
        try {
            grouped({ entry });
            good.push_back(std::move(entry));
        } catch (const std::exception&) {
            unprintable.push_back(std::move(entry));
        }
    }
    members = std::move(good);
    // One good entry is delivered as itself; none leaves nothing to deliver.
    if (members.size() < 2)
        return members.empty() ? std::nullopt : std::optional(members.front());
    try {
        return grouped(members);
    } catch (const std::exception&) {
        // When entries that work alone overflow together, all of them go aside.
        std::move(members.begin(), members.end(), std::back_inserter(unprintable));
        members.clear();
        return std::nullopt;
    }
}

void PaperNotifications::setAside(const std::vector<ReceiptNotification>& entries)
{
    QString message = unprintableMessage;
    if (storagePath_) {
        // Each set-aside batch gets a new file next to the queue, named with an upper-case UUID.
        // Without a storage path, only the message is shown.
        const QString path = *storagePath_ + QStringLiteral(".unprintable-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        try {
            writeOrThrow(path, PendingSnapshot { PendingSnapshot::currentVersion, entries }.encode());
            message += QStringLiteral(" They were kept in the file %1.").arg(QFileInfo(path).fileName());
        } catch (const StorageFailure& failure) {
            message += QLatin1Char(' ') + failure.description;
        } catch (const std::exception&) {
        }
    }
    setStorageMessage(message);
}

std::vector<ReceiptNotification> PaperNotifications::takeBurst(const Order& head)
{
    std::vector<ReceiptNotification> burst;
    std::vector<ReceiptNotification> rest;
    rest.reserve(queue_.size());
    for (ReceiptNotification& entry : queue_) {
        const Order* order = entry.order();
        // A sale joins the burst when it matches the head's service, project, currency, provider
        // and refund flag, lies within `burstWindowSeconds` of the head on either side, and
        // reports a paid total exactly when the head does.
        const bool joins = order && order->serviceID == head.serviceID && order->project == head.project
            && order->currency == head.currency && order->provider == head.provider && order->isRefund == head.isRefund
            && std::llabs(order->date.msecsTo(head.date)) <= burstWindowSeconds * 1000
            && order->paidTotal.has_value() == head.paidTotal.has_value();
        if (joins)
            burst.push_back(std::move(entry));
        else
            rest.push_back(std::move(entry));
    }
    // Entries that do not join keep their order in the queue.
    queue_ = std::move(rest);
    return burst;
}

Order PaperNotifications::group(const std::vector<Order>& orders)
{
    // `orders` must not be empty; every caller passes at least one.
    const Order& first = orders.front();
    const auto n = static_cast<qint64>(orders.size());
    const QString word = first.isRefund ? QStringLiteral("refunds") : QStringLiteral("new sales");

    Decimal total;
    // The tax sum starts at 0 and becomes unknown for good once an order paid a total without
    // reporting its tax.
    std::optional<Decimal> tax = Decimal();
    QSet<QString> customers;
    QDateTime latest = first.date;
    bool estimated = false;
    for (const Order& order : orders) {
        const Decimal subtotal = order.subtotal();
        const Decimal lineTax = order.paidTax ? *order.paidTax : subtotal * order.vatRate;
        // Two orders with subtotal 100 at rate 0.19 give a total of 238 and tax of 38.
        total += order.paidTotal ? *order.paidTotal : subtotal + lineTax;
        // Once one order paid a total without reporting its tax, the sum is unknown.
        if (order.paidTotal && !order.paidTax)
            tax.reset();
        else if (tax)
            *tax += lineTax;
        // Duplicate customers count once in "N customers".
        customers.insert(order.customer);
        if (order.date > latest)
            latest = order.date;
        estimated = estimated || order.taxEstimated;
    }

    const QString label = QStringLiteral("%1 %2").arg(n).arg(word);
    Order merged;
    merged.project = first.project;
    merged.customer = QStringLiteral("%1 customers").arg(customers.size());
    merged.countryCode = QString();
    merged.number = label;
    // A rate of 0 together with a paid total and tax makes the sale sheet print the reported
    // amounts instead of computing tax.
    merged.vatRate = Decimal();
    merged.date = latest;
    merged.provider = first.provider;
    // The single line carries the net amount, 238 - 38 = 200 in the example above, or the whole
    // total when the tax is unknown.
    merged.items = { Order::Item { label, 1, total - tax.value_or(Decimal()) } };
    merged.motivation = QStringLiteral("A little wave of progress.");
    merged.currency = first.currency;
    merged.paidTotal = total;
    merged.paidTax = tax;
    merged.taxEstimated = estimated;
    // A batch count of 2 or more gives the sheet its "3 new sales" title and "Multiple countries".
    merged.batchCount = n;
    merged.serviceID = first.serviceID;
    merged.customerIdentifier = std::nullopt;
    merged.isRefund = first.isRefund;
    return merged;
}

std::vector<ReceiptNotification> PaperNotifications::takePending()
{
    // A pending burst is cancelled, so its flush cannot run on the emptied queue.
    if (burstTimer_) {
        burstTimer_->stop();
        burstTimer_->deleteLater();
        burstTimer_ = nullptr;
    }
    std::vector<ReceiptNotification> kept = std::move(queue_);
    queue_.clear();
    // The caller gets the entries only once the empty queue is saved. On failure they go back, and
    // an empty list is returned.
    if (persist()) {
        setPendingCount(0);
        return kept;
    }
    queue_ = std::move(kept);
    setPendingCount(static_cast<int>(queue_.size()));
    return {};
}

void PaperNotifications::restorePending(std::vector<ReceiptNotification> notifications)
{
    // Restored entries go to the end, after anything queued in the meantime.
    for (ReceiptNotification& notification : notifications)
        queue_.push_back(std::move(notification));
    setPendingCount(static_cast<int>(queue_.size()));
    persist(); // a failure shows in storageMessage; the entries wait in memory
}

bool PaperNotifications::persist()
{
    // Without a storage path the queue lives in memory only, and every save succeeds.
    if (!storagePath_)
        return true;
    // A load that failed leaves `writable_` false, so every save fails without touching the files.
    if (!writable_)
        return false;
    const QString& path = *storagePath_;
    try {
        QString error;
        if (!Paths::ensurePrivateFolder(QFileInfo(path).absolutePath(), &error))
            throw StorageFailure { error };
        // Temporary files of writes an earlier run did not finish.
        Paths::removeWriteLeftovers(path);
        // Leftovers beside the backup are cleared as well, since the backup is written here too.
        Paths::removeWriteLeftovers(backupPath(path));
        const QByteArray document = PendingSnapshot { PendingSnapshot::currentVersion, queue_ }.encode();
        if (QFileInfo::exists(path)) {
            // The file on disk becomes the backup only when it is a good one, so a
            // damaged file never replaces the last good state.
            const QByteArray current = readOrThrow(path);
            // An existing file that cannot be read or decoded stops the save before anything is
            // written. A file of another version stops it with the newer-format message.
            const PendingSnapshot onDisk = decodeOrThrow(current);
            if (onDisk.version != PendingSnapshot::currentVersion)
                throw StorageFailure { newerFormatMessage };
            writeOrThrow(backupPath(path), current);
        } else {
            // On the first save, the backup starts out as the same document as the main file.
            writeOrThrow(backupPath(path), document);
        }
        // The main file is written last, so the backup holds the previous good state at any crash
        // point.
        writeOrThrow(path, document);
    } catch (const StorageFailure& failure) {
        setStorageMessage(saveFailedMessage + failure.description);
        return false;
    } catch (const std::exception& error) {
        setStorageMessage(saveFailedMessage + QString::fromUtf8(error.what()));
        return false;
    }
    // Success clears only save-failure messages; load, restore and unprintable messages stay.
    if (storageMessage_ && storageMessage_->startsWith(saveFailedPrefix))
        setStorageMessage(std::nullopt);
    return true;
}

void PaperNotifications::loadPending()
{
    if (!storagePath_)
        return;
    const QString& path = *storagePath_;
    const QString backup = backupPath(path);
    // With neither file on disk, the queue simply starts empty.
    if (!QFileInfo::exists(path) && !QFileInfo::exists(backup))
        return;

    QString problem;
    try {
        // A missing main file with a backup present fails to read here and goes on to the backup.
        const PendingSnapshot snapshot = decodeOrThrow(readOrThrow(path));
        if (snapshot.version == PendingSnapshot::currentVersion) {
            queue_ = snapshot.notifications;
            setPendingCount(static_cast<int>(queue_.size()));
            return;
        }
        // The file decoded, but names a different version.
        problem = newerFormatMessage;
    } catch (const StorageFailure& failure) {
        problem = failure.description;
    }

    auto giveUp = [this](const QString& description) {
        // From here on every save fails, which leaves the files as they are.
        writable_ = false;
        setStorageMessage(loadFailedMessage + description);
    };
    // A file of another format version belongs to another release: leave it and
    // its backup alone.
    if (isOtherVersion(path)) {
        // A file of another version is left alone together with its backup.
        giveUp(problem);
        return;
    }
    try {
        // The backup is used only when it decodes in the current version.
        const PendingSnapshot restored = decodeOrThrow(readOrThrow(backup));
        if (restored.version != PendingSnapshot::currentVersion)
            throw StorageFailure { newerFormatMessage };
        if (QFileInfo::exists(path)) {
            // The damaged file is copied beside itself before being overwritten. A failed copy
            // gives up instead of losing it.
            const QString preserved = path + QStringLiteral(".corrupt-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            QFile source(path);
            if (!source.copy(preserved))
                throw StorageFailure { source.errorString() };
        }
        // Only the main file is rewritten; the backup stays as it was.
        writeOrThrow(path, PendingSnapshot { PendingSnapshot::currentVersion, restored.notifications }.encode());
        queue_ = restored.notifications;
    } catch (const StorageFailure& failure) {
        giveUp(failure.description);
        return;
    } catch (const JsonError& error) {
        // JSON errors from the encoding step land here.
        giveUp(QString::fromUtf8(error.what()));
        return;
    }
    // The message warns that receipts printed after the backup was taken may print again.
    setStorageMessage(restoredMessage);
    setPendingCount(static_cast<int>(queue_.size()));
}
