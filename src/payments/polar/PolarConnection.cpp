#include "PolarConnection.h"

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
    return connection;
}

std::vector<PolarConnection> PolarConnection::decodeList(const QByteArray& bytes)
{
    const JsonValue document = JsonValue::parse(bytes);
    if (!document.isArray())
        throw JsonError(QStringLiteral("The Polar connection list is not an array."));
    std::vector<PolarConnection> connections;
    for (const JsonValue& item : document.arrayItems())
        connections.push_back(fromJson(item));
    return connections;
}

QByteArray PolarConnection::encodeList(const std::vector<PolarConnection>& connections)
{
    JsonValue document = JsonValue::array();
    for (const PolarConnection& connection : connections)
        document.append(connection.toJson());
    return document.toJson();
}
