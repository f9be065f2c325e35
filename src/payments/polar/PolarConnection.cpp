#include "PolarConnection.h"

#include <QUuid>

PolarConnection PolarConnection::make(QString name, bool testMode, QString organizationID, const QDateTime& now)
{
    PolarConnection connection;
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    connection.name = std::move(name);
    connection.testMode = testMode;
    connection.organizationID = std::move(organizationID);
    connection.importSince = now.addSecs(-importWindowSeconds);
    connection.connectedAt = now;
    return connection;
}

JsonValue PolarConnection::toJson() const
{
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("testMode"), testMode)
        .set(QStringLiteral("organizationID"), organizationID)
        .setOptionalDate(QStringLiteral("lastSync"), lastSync)
        .setOptionalDate(QStringLiteral("lastSale"), lastSale)
        .setDate(QStringLiteral("importSince"), importSince)
        .take();
}

PolarConnection PolarConnection::fromJson(const JsonValue& json)
{
    JsonObjectReader reader(json);
    PolarConnection connection;
    connection.id = reader.string(u"id");
    connection.name = reader.string(u"name");
    connection.testMode = reader.boolean(u"testMode");
    connection.organizationID = reader.string(u"organizationID");
    connection.lastSync = reader.optionalDate(u"lastSync");
    connection.lastSale = reader.optionalDate(u"lastSale");
    connection.importSince = reader.date(u"importSince");
    connection.connectedAt = connection.importSince.addSecs(importWindowSeconds);
    return connection;
}
