#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// Where a connection's secret (API key or access token) lives, found again by
// the connection's identifier. Secrets never go to the settings file.
class Credentials {
public:
    virtual ~Credentials() = default;

    // The stored secret, or nothing when there is none or the store cannot be
    // read. Never throws.
    virtual QCoro::Task<std::optional<QString>> read(QString id) = 0;
    // Stores `value` for `id`, replacing an earlier one. Throws DodoError; on
    // failure an earlier secret stays as it was.
    virtual QCoro::Task<void> save(QString value, QString id) = 0;
    // Deletes the secret of `id`; nothing stored counts as done. Throws DodoError.
    virtual QCoro::Task<void> remove(QString id) = 0;
};

// A store held in memory for the life of the object (check modes, tests).
class MemoryCredentials : public Credentials {
public:
    QCoro::Task<std::optional<QString>> read(QString id) override;
    QCoro::Task<void> save(QString value, QString id) override;
    QCoro::Task<void> remove(QString id) override;

    QHash<QString, QString> items;
};
