#include "AnalyticsConnection.h"

JsonValue AnalyticsConnection::toJson() const
{
    JsonObjectWriter writer;
    writer.set(QStringLiteral("id"), id)
        .set(QStringLiteral("propertyID"), propertyID)
        .set(QStringLiteral("domain"), domain)
        .set(QStringLiteral("includeWWW"), includeWWW)
        .set(QStringLiteral("email"), email)
        .setOptional(QStringLiteral("authMethod"), authMethod)
        .setOptional(QStringLiteral("streamID"), streamID);
    return writer.take();
}

AnalyticsConnection AnalyticsConnection::fromJson(const JsonValue& json)
{
    JsonObjectReader reader(json);
    AnalyticsConnection connection;
    connection.id = reader.string(u"id");
    connection.propertyID = reader.string(u"propertyID");
    connection.domain = reader.string(u"domain");
    connection.includeWWW = reader.boolean(u"includeWWW");
    connection.email = reader.string(u"email");
    connection.authMethod = reader.optionalString(u"authMethod");
    connection.streamID = reader.optionalString(u"streamID");
    return connection;
}

std::vector<AnalyticsConnection> AnalyticsConnection::decodeList(const QByteArray& bytes)
{
    const JsonValue document = JsonValue::parse(bytes);
    if (!document.isArray())
        throw JsonError(QStringLiteral("The analytics connection list is not an array."));
    std::vector<AnalyticsConnection> connections;
    for (const JsonValue& item : document.arrayItems())
        connections.push_back(fromJson(item));
    return connections;
}

QByteArray AnalyticsConnection::encodeList(const std::vector<AnalyticsConnection>& connections)
{
    JsonValue document = JsonValue::array();
    for (const AnalyticsConnection& connection : connections)
        document.append(connection.toJson());
    return document.toJson();
}
