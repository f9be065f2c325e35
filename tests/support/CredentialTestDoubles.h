#pragma once

#include "core/DodoError.h"
#include "net/Credentials.h"

#include <QCoroTimer>
#include <QString>

#include <chrono>
#include <optional>

// A key store double for the clients that keep secrets.
namespace testsupport {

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
    // in the order they come) but reports back only once it is cleared. One that
    // refuseRemove is set for by then is refused after all: the item it took is
    // put back, unless something was saved there meanwhile.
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
        std::optional<QString> taken;
        if (items.contains(id))
            taken = items.value(id);
        co_await MemoryCredentials::remove(id);
        while (holdRemovals)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (!refuseRemove)
            co_return;
        if (taken && !items.contains(id))
            items.insert(id, *taken);
        throw DodoError(QStringLiteral("The connection could not be removed from the system keyring."));
    }
};

} // namespace testsupport
