#pragma once

#include "core/Clock.h"
#include "core/Decimal.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Json.h"
#include "ledger/Order.h"
#include "ledger/Subscriptions.h"
#include "net/CancelToken.h"
#include "net/Credentials.h"
#include "net/PendingWork.h"
#include "payments/InternetDate.h"
#include "payments/PaymentAPI.h"
#include "payments/PaymentConnection.h"
#include "payments/PaymentRetry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringBuilder>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// What every payment source does alike: the published connection state, the five
// callbacks to the application, the key cache (one keyring read per connection
// per run), the retry back-off, the poll loop ("sync every connection, then sleep
// 30 s") and the frame of one sync. A source adds its requests, its records and
// the body of a sync.

// A service's currency code in upper case. The sales of one sync nearly always
// share a currency: the last code is reused, so they share one string too.
// Main thread only.
QString upperCurrency(const QString& code);

// The records of a list read page by page. Each page stays where it was
// decoded: `records()` reaches them in list order without moving them, and
// `take()` moves them once into one vector of the exact size (a first sync
// reads thousands of large records).
template <typename Record>
class PagedRecords {
public:
    void add(std::vector<Record>&& page)
    {
        // A moved vector keeps its elements where they are, so the places stay good.
        pages_.push_back(std::move(page));
        for (Record& record : pages_.back())
            records_.push_back(&record);
    }
    // Every record so far, in list order; good for as long as this object lives.
    const std::vector<Record*>& records() const { return records_; }
    std::vector<Record> take()
    {
        if (pages_.size() == 1)
            return std::move(pages_.front());
        std::vector<Record> records;
        records.reserve(records_.size());
        for (std::vector<Record>& page : pages_)
            std::move(page.begin(), page.end(), std::back_inserter(records));
        return records;
    }

private:
    std::vector<std::vector<Record>> pages_;
    std::vector<Record*> records_;
};

class PaymentSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap statuses READ statusMap NOTIFY statusesChanged)
    Q_PROPERTY(QStringList syncing READ syncingList NOTIFY syncingChanged)
    Q_PROPERTY(QStringList connectionIDs READ connectionIDs NOTIFY connectionsChanged)

public:
    // (import key) -> already recorded?
    using Lookup = std::function<bool(const QString& key)>;
    // (order, sale import key, notify); may throw DodoError.
    using Receive = std::function<void(const Order& order, const QString& key, bool notify)>;
    // (refund import key, sale import key, refund date, amount in major units,
    // currency code, notify, the refund's tax when the service reports it); may
    // throw DodoError.
    using ReceiveRefund = std::function<void(const QString& refundKey, const QString& saleKey, const QDateTime& date,
                                             const Decimal& amount, const QString& currency, bool notify,
                                             const std::optional<Decimal>& tax)>;
    // One connection's complete subscription snapshot; may throw DodoError.
    using ReceiveSubscriptions = std::function<void(const SubscriptionCollection& collection)>;

    static constexpr std::chrono::milliseconds defaultPollInterval { 30'000 };

    ~PaymentSource() override;

    Lookup hasImported;
    Lookup hasRefund;
    Receive receive;
    ReceiveRefund receiveRefund;
    ReceiveSubscriptions receiveSubscriptions;

    // Connection id -> the last problem as a finished sentence. A problem with the
    // stored connection list itself is filed under storageStatusID().
    const QMap<QString, QString>& statuses() const { return statuses_; }
    // Ids of the connections whose sync is running.
    const QSet<QString>& syncing() const { return syncing_; }
    QVariantMap statusMap() const;
    QStringList syncingList() const;
    // The statuses key of a stored connection list that could not be read.
    QString storageStatusID() const { return connectionsKey_; }
    // The defaults key where an unreadable connection list was kept aside.
    QString unreadableBackupKey() const { return connectionsKey_ + QStringLiteral(".unreadable"); }

    // The status of a connection whose key the keyring did not give.
    static QString keyUnavailableMessage()
    {
        return QStringLiteral("Keyring access was not granted. Reconnect to restore access.");
    }

    // Ids of the connections in list order.
    virtual QStringList connectionIDs() const = 0;

    // Starts, or restarts, the poll loop: sync every connection one after the
    // other, then sleep, for as long as the source exists.
    void start();
    bool isPolling() const { return polling_; }
    // One sync of a connection now. Never throws: the outcome is published in
    // statuses and syncing. The poll loop passes force false, everyone else true:
    // force skips the back-off and asks the keyring again for a key it could not read.
    QCoro::Task<> sync(QString id, bool force);

    const PaymentRetry& retry() const { return retry_; }
    const PaymentAPI& http() const { return http_; }
    // Tests shorten the sleep between sweeps.
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

Q_SIGNALS:
    void connectionsChanged();
    void statusesChanged();
    void syncingChanged();

protected:
    // `credentials` absent: the keyring under `keyringService`.
    PaymentSource(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials, QString keyringService,
                  QString connectionsKey, QString providerName, QObject* parent);

    // A sync does nothing until the callbacks that take data are set.
    bool callbacksReady() const { return receive && receiveRefund && receiveSubscriptions; }

    // The sync of one connection with cancellation; implemented by the frame below.
    virtual QCoro::Task<> syncConnection(QString id, bool force, CancelToken token) = 0;

    // The key of a connection, reading the store at most once per run.
    QCoro::Task<std::optional<QString>> sessionKey(QString id);

    // A connection's key goes to the store and comes out of it only through
    // these two. From the moment a disconnect begins nothing writes the key: a
    // connect of that connection waits until the disconnect has ended, and a save
    // already under way (with the store of its connection) ends before the
    // removal, so the removal is the key's last change. So a connection is listed
    // exactly while its key is in the store.

    // Saves the key, then runs `commit` (which stores the connection). Throws the
    // store's DodoError; Cancelled when `token` was cancelled or the source went
    // meanwhile. Nothing is committed when it throws.
    QCoro::Task<> saveKey(QString id, QString key, CancelToken token, std::function<void()> commit);
    // Removes the key, then runs `forget` (which drops the connection and what is
    // known of it). Throws the store's DodoError, and then forgets nothing.
    QCoro::Task<> removeKey(QString id, std::function<void()> forget);

    void setStatus(const QString& id, const QString& message);
    void clearStatus(const QString& id);
    void setSyncing(const QString& id, bool running);
    void clearRetry(const QString& id);

    // A source's import key: "<source>:live:<id>" or "<source>:test:<id>", with
    // "refund:" after the mode for a refund. Stored in the history: never change.
    static QString importKey(QLatin1StringView source, bool testMode, bool refund, const QString& id)
    {
        // Built in one allocation: a first sync makes thousands.
        return source % (testMode ? QLatin1StringView(":test:") : QLatin1StringView(":live:"))
            % (refund ? QLatin1StringView("refund:") : QLatin1StringView()) % id;
    }
    // The provider name shown on a sale, marked " · Test" in test mode.
    static QString modeLabel(const QString& providerName, bool testMode)
    {
        return testMode ? providerName + QStringLiteral(" \u00B7 Test") : providerName;
    }

    // Throws Cancelled when the source is gone or the token cancelled;
    // called after every wait.
    static void resume(const QPointer<PaymentSource>& self, const CancelToken& token)
    {
        if (!self)
            throw Cancelled();
        token.check();
    }

    Defaults& defaults_;
    PaymentAPI http_;
    std::shared_ptr<Credentials> credentials_;
    QString connectionsKey_;
    QString providerName_;
    QMap<QString, QString> statuses_;
    QSet<QString> syncing_;
    QHash<QString, QString> sessionKeys_;
    QSet<QString> attemptedKeyReads_;
    PaymentRetry retry_;
    // Never cancelled: syncs started outside the poll loop.
    CancelToken lifetime_;

private:
    QCoro::Task<> pollLoop(CancelToken token);

    // Connection id -> the disconnects of it under way.
    PendingWork::ByID disconnecting_;
    // Connection id -> the saves of its key under way.
    PendingWork::ByID keyWrites_;
    CancelToken pollToken_;
    bool polling_ = false;
    std::chrono::milliseconds pollInterval_ = defaultPollInterval;
};

// The frame over a source's own connection record: a PaymentConnection with
// `toJson()` and `static fromJson(const JsonValue&)`. `Source` names itself in
// four constants: `importName` (its import keys begin with it), `providerName`
// (shown on its receipts and in its messages), `keyringService` (where its keys
// are kept) and `connectionsKey` (where its list is stored).
template <typename Source, typename Connection>
class PaymentSourceFrame : public PaymentSource {
    static_assert(std::is_base_of_v<PaymentConnection, Connection>);

public:
    // The import keys of a sale and a refund with the service's id, and the
    // provider shown on a receipt. Stored in the history: never change.
    static QString saleKey(bool testMode, const QString& id)
    {
        return importKey(QLatin1StringView(Source::importName), testMode, false, id);
    }
    static QString refundKey(bool testMode, const QString& id)
    {
        return importKey(QLatin1StringView(Source::importName), testMode, true, id);
    }
    static QString providerLabel(bool testMode)
    {
        // Made once: every sale of a sync carries it.
        static const QString live = modeLabel(QString::fromUtf8(Source::providerName), false);
        static const QString test = modeLabel(QString::fromUtf8(Source::providerName), true);
        return testMode ? test : live;
    }

    const QList<Connection>& connections() const { return connections_; }

    QStringList connectionIDs() const override
    {
        QStringList ids;
        for (const Connection& connection : connections_)
            ids.append(connection.id);
        return ids;
    }

    // The first connection with that id.
    const Connection* connection(const QString& id) const
    {
        for (const Connection& c : connections_) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }

    // Removes the key from the store first; only when that worked the connection,
    // its cached key, its status and its back-off go. A connect of the connection
    // made meanwhile stores it again once the removal is done. Throws the store's
    // DodoError.
    QCoro::Task<> disconnect(QString id)
    {
        return removeKey(id, [this, id] {
            const auto removed = connections_.removeIf([&](const Connection& c) { return c.id == id; });
            sessionKeys_.remove(id);
            attemptedKeyReads_.remove(id);
            clearStatus(id);
            clearRetry(id);
            persist();
            if (removed)
                Q_EMIT connectionsChanged();
        });
    }

    // Gives a connection a new service name; an empty name or an unknown id changes nothing.
    void rename(const QString& id, const QString& name)
    {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return;
        Connection* found = find(id);
        if (!found)
            return;
        found->name = trimmed;
        Q_EMIT connectionsChanged();
        persist();
    }

protected:
    // `credentials` absent: the keyring under the source's keyringService.
    PaymentSourceFrame(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials, QObject* parent)
        : PaymentSource(defaults, std::move(http), std::move(credentials), QString::fromLatin1(Source::keyringService),
                        QString::fromLatin1(Source::connectionsKey), QString::fromUtf8(Source::providerName), parent)
    {
        load();
    }

    Connection* find(const QString& id)
    {
        for (Connection& c : connections_) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }

    // Whether a sale or refund made at `date` prints: always once the connection
    // has completed a sync; before that only when it happened after the
    // connection was made (so a first sync that keeps failing hides nothing new).
    static bool notifies(const Connection& copy, const QDateTime& date)
    {
        return copy.lastSync.has_value() || (copy.connectedAt && date > *copy.connectedAt);
    }

    // The lists, imports and snapshot of one sync of `copy` (taken when the sync
    // began). Returns the connection's new lastSale. Throws on failure, and
    // Cancelled when the connection disappeared meanwhile.
    virtual QCoro::Task<std::optional<QDateTime>> fetch(Connection copy, QString key, QDateTime now, CancelToken token)
        = 0;

    QCoro::Task<> syncConnection(QString id, bool force, CancelToken token) override
    {
        if (!callbacksReady() || syncing_.contains(id))
            co_return;
        const Connection* found = connection(id);
        if (!found)
            co_return;
        const Connection copy = *found;
        if (force)
            attemptedKeyReads_.remove(id);
        else if (!retry_.ready(id, Clock::now()))
            co_return;

        // Marked as syncing already while the keyring is asked, so a second sync
        // of this connection cannot start meanwhile and find the read in progress.
        QPointer<PaymentSource> self(this);
        setSyncing(id, true);
        const std::optional<QString> key = co_await sessionKey(id);
        if (!self)
            co_return;
        if (token.isCancelled() || !connection(id)) {
            setSyncing(id, false);
            co_return;
        }
        if (!key) {
            setSyncing(id, false);
            setStatus(id, keyUnavailableMessage());
            co_return;
        }

        const QDateTime now = Clock::now();
        std::optional<QDateTime> lastSale;
        std::exception_ptr failure;
        bool cancelled = false;
        try {
            lastSale = co_await fetch(copy, *key, now, token);
        } catch (const std::exception& error) {
            if (isCancelledError(error))
                cancelled = true;
            else
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return; // the source is gone: nothing to report to

        if (cancelled) {
            setSyncing(id, false);
            co_return;
        }
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                retry_.failed(id, error);
                setStatus(id, paymentErrorMessage(error));
            } catch (...) {
                retry_.failed(id, DodoError(providerName_ + QStringLiteral(" could not sync.")));
                setStatus(id, providerName_ + QStringLiteral(" could not sync."));
            }
            setSyncing(id, false);
            co_return;
        }

        Connection* record = find(id);
        if (!record) {
            setSyncing(id, false);
            co_return;
        }
        record->lastSync = now;
        record->lastSale = lastSale;
        clearStatus(id);
        clearRetry(id);
        persist();
        Q_EMIT connectionsChanged();
        setSyncing(id, false);
    }

    // The end of a connect, once the key is proven: saves the key, stores the
    // connection (replacing the record with its id, else appending), saves the
    // list and starts a forced first sync without waiting for it. A disconnect of
    // the connection under way ends first.
    QCoro::Task<> store(Connection connection, QString key, CancelToken token)
    {
        const QString id = connection.id;
        return saveKey(id, key, std::move(token), [this, connection = std::move(connection), key]() mutable {
            commit(std::move(connection), key);
        });
    }

    // Saves the whole list under the connections key.
    void persist()
    {
        JsonValue list = JsonValue::array();
        for (const Connection& c : connections_)
            list.append(c.toJson());
        defaults_.setData(connectionsKey_, list.toJson());
    }

    QList<Connection> connections_;

private:
    // The key is stored: the connection is stored too.
    void commit(Connection connection, const QString& key)
    {
        sessionKeys_.insert(connection.id, key);
        attemptedKeyReads_.insert(connection.id);
        if (Connection* existing = find(connection.id)) {
            // A sync that ended while the key was proven moved the checkpoints
            // on; the copy taken before would bring back receipts already printed.
            connection.lastSync = existing->lastSync;
            connection.lastSale = existing->lastSale;
            *existing = connection;
        } else
            connections_.append(connection);
        // A new key starts with a clean slate: no old problem, no back-off. The
        // user has set up a connection again: the note about the lost list has served.
        clearStatus(connection.id);
        clearRetry(connection.id);
        clearStatus(storageStatusID());
        persist();
        Q_EMIT connectionsChanged();
        const QString id = connection.id;
        QTimer::singleShot(0, this, [this, id] { sync(id, true); });
    }

    // Loads the stored list. A value that cannot be read is kept aside under a
    // backup key before anything can overwrite it, and the user is told.
    void load()
    {
        if (!defaults_.isStored(connectionsKey_))
            return;
        const std::optional<QByteArray> data = defaults_.data(connectionsKey_);
        try {
            if (!data)
                throw JsonError(QStringLiteral("not a data value"));
            const JsonValue list = JsonValue::parse(*data);
            if (!list.isArray())
                throw JsonError(QStringLiteral("not a list"));
            QList<Connection> loaded;
            for (const JsonValue& item : list.arrayItems())
                loaded.append(Connection::fromJson(item));
            connections_ = std::move(loaded);
        } catch (const std::exception&) {
            keepUnreadable();
        }
    }

    void keepUnreadable()
    {
        defaults_.keepAside(connectionsKey_);
        statuses_.insert(storageStatusID(),
                         QStringLiteral("Saved %1 connections could not be read. They were kept aside; reconnect your "
                                        "%1 accounts.")
                             .arg(providerName_));
    }
};
