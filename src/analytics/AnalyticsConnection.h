#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One connected Google Analytics 4 website, as kept in the stored list
// "analyticsConnections".
struct AnalyticsConnection {
    QString id; // upper-case UUID text
    QString propertyID;
    QString domain; // lower-case host, internationalised names in ASCII (punycode)
    bool includeWWW = false;
    QString email;
    std::optional<QString> authMethod; // "oauth"; absent for a service-account key
    std::optional<QString> streamID;

    bool operator==(const AnalyticsConnection& other) const = default;

    JsonValue toJson() const;
    static AnalyticsConnection fromJson(const JsonValue& json); // throws JsonError

    // The whole stored list; one unreadable object makes the whole value unreadable.
    static std::vector<AnalyticsConnection> decodeList(const QByteArray& bytes); // throws JsonError
    static QByteArray encodeList(const std::vector<AnalyticsConnection>& connections);

    // The website as typed, reduced to its lower-case ASCII host (a Unicode name
    // becomes its punycode form); throws AnalyticsError.
    static QString checkedDomain(const QString& website);
    // The numeric property id as typed, without surrounding white space; throws AnalyticsError.
    static QString checkedProperty(const QString& id);
};
