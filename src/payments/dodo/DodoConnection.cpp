/*
 * Builds, stores and restores a Dodo connection record. make wraps a fresh base record with the
 * brand, toJson writes brandID and an optional connectedAt, and fromJson reads both back through
 * the base reader.
 */
#include "DodoConnection.h"

DodoConnection DodoConnection::make(QString name, bool testMode, QString brandID)
{
    return { fresh(std::move(name), testMode), std::move(brandID) };
}

JsonValue DodoConnection::toJson() const
{
    return writer(QStringLiteral("brandID"), brandID)
        .setOptionalDate(QStringLiteral("connectedAt"), connectedAt)
        .take();
}

DodoConnection DodoConnection::fromJson(const JsonValue& json)
{
    DodoConnection connection;
    const JsonObjectReader reader = connection.read(json, u"brandID", connection.brandID);
    connection.connectedAt = reader.optionalDate(u"connectedAt");
    return connection;
}
