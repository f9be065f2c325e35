#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One connected Polar organization. The access token is never part of it: it
// lives in the keyring under the connection's id.
struct PolarConnection {
    QString id; // upper-case UUID
    QString name;
    bool testMode = false; // sandbox
    QString organizationID;
    std::optional<QDateTime> lastSync;
    std::optional<QDateTime> lastSale;
    QDateTime importSince; // nothing dated before it is imported

    JsonValue toJson() const;
    static PolarConnection fromJson(const JsonValue& json); // throws JsonError

    // The stored list "polarConnections"; one unreadable object makes the whole
    // value unreadable.
    static std::vector<PolarConnection> decodeList(const QByteArray& bytes); // throws JsonError
    static QByteArray encodeList(const std::vector<PolarConnection>& connections);
};
