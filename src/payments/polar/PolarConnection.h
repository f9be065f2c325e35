#pragma once

#include "payments/PaymentConnection.h"

// One connected Polar organization.
struct PolarConnection : PaymentConnection {
    static constexpr qint64 importWindowSeconds = 2'592'000; // 30 days

    QString organizationID;
    // Nothing dated before it is imported; never moves. The import window opens
    // 30 days before the connection was made, so connectedAt is not stored.
    QDateTime importSince;

    // A record with a fresh id, made `now`.
    static PolarConnection make(QString name, bool testMode, QString organizationID, const QDateTime& now);

    JsonValue toJson() const;
    static PolarConnection fromJson(const JsonValue& json); // throws JsonError
};
