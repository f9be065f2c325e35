#include "AnalyticsConnection.h"

#include "analytics/AnalyticsError.h"

#include <QUrl>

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

QString AnalyticsConnection::checkedDomain(const QString& website)
{
    const AnalyticsError refused(QStringLiteral("Enter a domain such as example.com, without a path or query."));
    QString text = website.trimmed().toLower();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        throw refused;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasQuery()
        || url.hasFragment() || text.contains(QLatin1Char('@')))
        throw refused;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != u"/")
        throw refused;
    // Internationalised hosts in their ASCII (punycode) form: the form browsers
    // report and the one stored, whichever spelling was typed.
    const QString host = url.host(QUrl::EncodeUnicode);
    if (host.isEmpty() || host.size() > 253 || !host.contains(QLatin1Char('.')))
        throw refused;
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            throw refused;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'))
                throw refused;
        }
    }
    return host.toLower();
}

QString AnalyticsConnection::checkedProperty(const QString& id)
{
    const QString trimmed = id.trimmed();
    bool digits = !trimmed.isEmpty() && trimmed.size() <= 20;
    for (QChar c : trimmed)
        digits = digits && c.unicode() >= '0' && c.unicode() <= '9';
    if (!digits)
        throw AnalyticsError(
            QStringLiteral("Enter the numeric GA4 Property ID from Admin \u2192 Property details. A G- "
                           "Measurement ID cannot be used."));
    return trimmed;
}
