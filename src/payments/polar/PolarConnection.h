#pragma once

#include "core/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One connected Polar organization. The access token is never part of it: it
// lives in the keyring under the connection's id.
struct PolarConnection {
    static constexpr qint64 importWindowSeconds = 2'592'000; // 30 days

    QString id; // upper-case UUID
    QString name;
    bool testMode = false; // sandbox
    QString organizationID;
    std::optional<QDateTime> lastSync; // start of the last complete sync
    std::optional<QDateTime> lastSale; // newest paid order the last complete sync listed
    QDateTime importSince; // nothing dated before it is imported; never moves
    // When the connection was made: the import window opens 30 days before it.
    // Not stored, since importSince already says it.
    std::optional<QDateTime> connectedAt;

    // A record with a fresh id, made `now`.
    static PolarConnection make(QString name, bool testMode, QString organizationID, const QDateTime& now);

    JsonValue toJson() const;
    static PolarConnection fromJson(const JsonValue& json); // throws JsonError
};
