#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One connected Dodo Payments account. The API key is never part of it: it lives
// in the keyring under the connection's id.
struct DodoConnection {
    QString id; // upper-case UUID
    QString name;
    bool testMode = false; // the key belongs to the test environment
    QString brandID; // empty: every brand of the account
    std::optional<QDateTime> lastSync; // start of the last complete sync
    std::optional<QDateTime> lastSale; // newest payment the last complete sync listed
    // When the connection was made; lists saved by older versions lack it.
    std::optional<QDateTime> connectedAt;

    // A record with a fresh id.
    static DodoConnection make(QString name, bool testMode, QString brandID);

    JsonValue toJson() const;
    static DodoConnection fromJson(const JsonValue& json); // throws JsonError
};
