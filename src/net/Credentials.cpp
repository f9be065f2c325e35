/*
 * Implements the in-memory store over a plain hash keyed by connection id; each coroutine
 * completes without suspending.
 */
#include "net/Credentials.h"

QCoro::Task<std::optional<QString>> MemoryCredentials::read(QString id)
{
    const auto found = items.constFind(id);
    co_return found == items.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

QCoro::Task<void> MemoryCredentials::save(QString value, QString id)
{
    items.insert(id, value);
    co_return;
}

QCoro::Task<void> MemoryCredentials::remove(QString id)
{
    items.remove(id);
    co_return;
}
