#include "payments/PaymentSource.h"

#include "net/KeychainCredentials.h"

#include <QPointer>

#include <chrono>
#include <exception>

QString upperCurrency(const QString& code)
{
    static QString lastCode;
    static QString lastUpper;
    if (code != lastCode || code.isNull() != lastCode.isNull()) {
        lastUpper = code.toUpper();
        lastCode = code;
    }
    return lastUpper;
}

PaymentSource::PaymentSource(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials,
                             QString keyringService, QString connectionsKey, QString providerName, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , http_(http)
    , credentials_(credentials ? std::move(credentials) : std::make_shared<KeychainCredentials>(keyringService))
    , connectionsKey_(std::move(connectionsKey))
    , providerName_(std::move(providerName))
{
}

// The poll loop is not cancelled here: it notices the source is gone and ends.
PaymentSource::~PaymentSource() = default;

QVariantMap PaymentSource::statusMap() const
{
    QVariantMap map;
    for (auto it = statuses_.cbegin(); it != statuses_.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QStringList PaymentSource::syncingList() const
{
    QStringList ids(syncing_.cbegin(), syncing_.cend());
    ids.sort();
    return ids;
}

void PaymentSource::start()
{
    pollToken_.cancel();
    pollToken_ = CancelToken();
    polling_ = true;
    pollLoop(pollToken_);
}

QCoro::Task<> PaymentSource::pollLoop(CancelToken token)
{
    QPointer<PaymentSource> self(this);
    while (!token.isCancelled()) {
        if (!self)
            co_return;
        // Connections added during a sweep wait for the next one; removed ones
        // are skipped by the sync itself.
        const QStringList ids = connectionIDs();
        for (const QString& id : ids) {
            co_await syncConnection(id, false, token);
            if (!self || token.isCancelled())
                co_return;
        }
        co_await sleepUnlessCancelled(pollInterval_, token);
    }
}

QCoro::Task<> PaymentSource::sync(QString id, bool force)
{
    return syncConnection(std::move(id), force, lifetime_);
}

QCoro::Task<std::optional<QString>> PaymentSource::sessionKey(QString id)
{
    if (const auto known = sessionKeys_.constFind(id); known != sessionKeys_.constEnd())
        co_return *known;
    if (attemptedKeyReads_.contains(id))
        co_return std::nullopt;
    attemptedKeyReads_.insert(id);
    QPointer<PaymentSource> self(this);
    // Keep the store alive across the read even if the source goes.
    const std::shared_ptr<Credentials> store = credentials_;
    const std::optional<QString> key = co_await store->read(id);
    if (!self)
        co_return std::nullopt;
    if (key)
        sessionKeys_.insert(id, *key);
    co_return key;
}

QCoro::Task<> PaymentSource::saveKey(QString id, QString key, CancelToken token, std::function<void()> commit)
{
    QPointer<PaymentSource> self(this);
    // The user asked to connect after the disconnect: its removal goes first.
    while (const std::shared_ptr<PendingWork> leaving = disconnecting_.value(id)) {
        co_await PendingWork::idle(leaving);
        if (!self)
            throw Cancelled();
    }
    token.check();
    const std::shared_ptr<Credentials> keys = credentials_; // outlives the source if it goes
    const std::shared_ptr<PendingWork> write = PendingWork::begin(keyWrites_, id);
    std::exception_ptr failure;
    try {
        co_await keys->save(std::move(key), id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && !failure) {
        try {
            commit();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self)
        PendingWork::forgetWhenLast(keyWrites_, id, write);
    // A disconnect that began meanwhile goes on from here, after the commit.
    write->end();
    if (failure)
        std::rethrow_exception(failure);
    if (!self)
        throw Cancelled();
}

QCoro::Task<> PaymentSource::removeKey(QString id, std::function<void()> forget)
{
    QPointer<PaymentSource> self(this);
    const std::shared_ptr<Credentials> keys = credentials_; // outlives the source if it goes
    // From here on nothing writes the key; a save under way ends first.
    const std::shared_ptr<PendingWork> leaving = PendingWork::begin(disconnecting_, id);
    std::exception_ptr failure;
    try {
        if (const std::shared_ptr<PendingWork> writes = keyWrites_.value(id))
            co_await PendingWork::idle(writes);
        co_await keys->remove(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (!failure) {
            try {
                forget();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        PendingWork::forgetWhenLast(disconnecting_, id, leaving);
    }
    // A refused removal leaves the connection as it was. Either way a connect
    // that waited for this disconnect stores its key now.
    leaving->end();
    if (failure)
        std::rethrow_exception(failure);
}

void PaymentSource::setStatus(const QString& id, const QString& message)
{
    if (statuses_.value(id) == message && statuses_.contains(id))
        return;
    statuses_.insert(id, message);
    Q_EMIT statusesChanged();
}

void PaymentSource::clearStatus(const QString& id)
{
    if (statuses_.remove(id))
        Q_EMIT statusesChanged();
}

void PaymentSource::setSyncing(const QString& id, bool running)
{
    const bool changed = running ? !syncing_.contains(id) : syncing_.contains(id);
    if (!changed)
        return;
    if (running)
        syncing_.insert(id);
    else
        syncing_.remove(id);
    Q_EMIT syncingChanged();
}

void PaymentSource::clearRetry(const QString& id)
{
    retry_.attempts.remove(id);
    retry_.dates.remove(id);
}
