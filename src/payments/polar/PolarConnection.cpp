/*
 * Creates a Polar connection record and converts it to and from JSON; toJson writes the
 * organization id and importSince, and fromJson rebuilds connectedAt from importSince.
 */
#include "PolarConnection.h"

PolarConnection PolarConnection::make(QString name, bool testMode, QString organizationID, const QDateTime& now)
{
    PolarConnection connection { fresh(std::move(name), testMode), std::move(organizationID),
                                 now.addSecs(-importWindowSeconds) };
    connection.connectedAt = now;
    return connection;
}

JsonValue PolarConnection::toJson() const
{
    return writer(QStringLiteral("organizationID"), organizationID)
        .setDate(QStringLiteral("importSince"), importSince)
        .take();
}

PolarConnection PolarConnection::fromJson(const JsonValue& json)
{
    PolarConnection connection;
    const JsonObjectReader reader = connection.read(json, u"organizationID", connection.organizationID);
    connection.importSince = reader.date(u"importSince");
    // Undoes make's offset: a connection made at time T stored importSince as T minus 2,592,000
    // seconds, so adding them back gives T again.
    connection.connectedAt = connection.importSince.addSecs(importWindowSeconds);
    return connection;
}
