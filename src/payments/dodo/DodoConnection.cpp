#include "DodoConnection.h"

#include <QUuid>

DodoConnection DodoConnection::make(QString name, bool testMode, QString brandID)
{
    DodoConnection connection;
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    connection.name = std::move(name);
    connection.testMode = testMode;
    connection.brandID = std::move(brandID);
    return connection;
}

JsonValue DodoConnection::toJson() const
{
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("testMode"), testMode)
        .set(QStringLiteral("brandID"), brandID)
        .setOptionalDate(QStringLiteral("lastSync"), lastSync)
        .setOptionalDate(QStringLiteral("lastSale"), lastSale)
        .setOptionalDate(QStringLiteral("connectedAt"), connectedAt)
        .take();
}

DodoConnection DodoConnection::fromJson(const JsonValue& json)
{
    JsonObjectReader reader(json);
    DodoConnection connection;
    connection.id = reader.string(u"id");
    connection.name = reader.string(u"name");
    connection.testMode = reader.boolean(u"testMode");
    connection.brandID = reader.string(u"brandID");
    connection.lastSync = reader.optionalDate(u"lastSync");
    connection.lastSale = reader.optionalDate(u"lastSale");
    connection.connectedAt = reader.optionalDate(u"connectedAt");
    return connection;
}
