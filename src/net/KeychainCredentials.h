#pragma once

#include "net/Credentials.h"

// Secrets in the user's system keyring (the freedesktop Secret Service through
// QtKeychain): one item per connection, service = this store's name, key = the
// connection identifier.
class KeychainCredentials : public Credentials {
public:
    explicit KeychainCredentials(QString service)
        : service_(std::move(service))
    {
    }

    const QString& service() const { return service_; }

    QCoro::Task<std::optional<QString>> read(QString id) override;
    QCoro::Task<void> save(QString value, QString id) override;
    QCoro::Task<void> remove(QString id) override;

private:
    QString service_;
};
