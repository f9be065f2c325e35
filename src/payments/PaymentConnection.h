#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What every payment source keeps of one connection, and the part of the stored
// list's object they all share. The key is never part of it: it lives in the
// keyring under the connection's id. A source adds the account it is limited to
// and whatever else it stores.
struct PaymentConnection {
    QString id; // upper-case UUID
    QString name;
    bool testMode = false; // the key belongs to the test environment (Polar: the sandbox)
    std::optional<QDateTime> lastSync; // start of the last complete sync
    std::optional<QDateTime> lastSale; // newest sale the last complete sync listed
    // When the connection was made. Sales after this moment print even before the
    // first complete sync, so a first sync that keeps failing cannot hide them.
    std::optional<QDateTime> connectedAt;

protected:
    // The shared part of a new record, with a fresh id.
    static PaymentConnection fresh(QString name, bool testMode);

    // The stored object up to the source's own keys: "id", "name", "testMode",
    // the source's account under `accountKey`, then the optional "lastSync" and
    // "lastSale". Stored lists are read by other versions: keep keys and order.
    JsonObjectWriter writer(const QString& accountKey, const QString& account) const;
    // Reads what writer() wrote into this record and `account`; returns the
    // reader for the source's own keys. Throws JsonError.
    JsonObjectReader read(const JsonValue& json, QStringView accountKey, QString& account);
};
