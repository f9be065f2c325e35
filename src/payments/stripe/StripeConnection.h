#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One connected Stripe account. The API key is never part of it: it lives in the
// keyring under the connection's id.
struct StripeConnection {
    QString id; // upper-case UUID
    QString name;
    bool testMode = false;
    QString accountID;
    std::optional<QDateTime> lastSync; // start of the last complete sync
    std::optional<QDateTime> lastSale; // newest settled charge the last complete sync saw
    // When the connection was made. Sales after this moment print even before the
    // first complete sync, so a first sync that keeps failing cannot hide them.
    // Lists saved by older versions lack it.
    std::optional<QDateTime> connectedAt;

    // A record with a fresh id.
    static StripeConnection make(QString name, bool testMode, QString accountID);

    JsonValue toJson() const;
    static StripeConnection fromJson(const JsonValue& json); // throws JsonError
};
