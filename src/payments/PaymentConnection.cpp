/*
 * Builds, writes and reads the fields every payment source shares for one connection: fresh starts
 * a record, writer returns a writer the source continues with its own keys, and read fills the
 * record and hands back the reader for them.
 */
#include "payments/PaymentConnection.h"

#include <QUuid>

PaymentConnection PaymentConnection::fresh(QString name, bool testMode)
{
    PaymentConnection connection;
    // The id also names the connection's keyring entry, so it must stay as stored.
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    connection.name = std::move(name);
    connection.testMode = testMode;
    return connection;
}

JsonObjectWriter PaymentConnection::writer(const QString& accountKey, const QString& account) const
{
    JsonObjectWriter writer;
    writer.set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("testMode"), testMode)
        .set(accountKey, account)
        .setOptionalDate(QStringLiteral("lastSync"), lastSync)
        .setOptionalDate(QStringLiteral("lastSale"), lastSale);
    return writer;
}

JsonObjectReader PaymentConnection::read(const JsonValue& json, QStringView accountKey, QString& account)
{
    JsonObjectReader reader(json);
    id = reader.string(u"id");
    name = reader.string(u"name");
    // connectedAt is touched by neither writer nor read.
    testMode = reader.boolean(u"testMode");
    account = reader.string(accountKey);
    lastSync = reader.optionalDate(u"lastSync");
    lastSale = reader.optionalDate(u"lastSale");
    return reader;
}
