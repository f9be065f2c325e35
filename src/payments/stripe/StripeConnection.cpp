#include "payments/stripe/StripeConnection.h"

#include <QUuid>

StripeConnection StripeConnection::make(QString name, bool testMode, QString accountID)
{
    StripeConnection connection;
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    connection.name = std::move(name);
    connection.testMode = testMode;
    connection.accountID = std::move(accountID);
    return connection;
}

JsonValue StripeConnection::toJson() const
{
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("testMode"), testMode)
        .set(QStringLiteral("accountID"), accountID)
        .setOptionalDate(QStringLiteral("lastSync"), lastSync)
        .setOptionalDate(QStringLiteral("lastSale"), lastSale)
        .setOptionalDate(QStringLiteral("connectedAt"), connectedAt)
        .take();
}

StripeConnection StripeConnection::fromJson(const JsonValue& json)
{
    JsonObjectReader reader(json);
    StripeConnection connection;
    connection.id = reader.string(u"id");
    connection.name = reader.string(u"name");
    connection.testMode = reader.boolean(u"testMode");
    connection.accountID = reader.string(u"accountID");
    connection.lastSync = reader.optionalDate(u"lastSync");
    connection.lastSale = reader.optionalDate(u"lastSale");
    connection.connectedAt = reader.optionalDate(u"connectedAt");
    return connection;
}
