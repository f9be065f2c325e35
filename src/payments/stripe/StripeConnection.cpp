/*
 * Creates and serializes one Stripe connection record: make adds the account id to a fresh base
 * record, and toJson and fromJson round-trip the account id and the optional connectedAt date.
 */
#include "payments/stripe/StripeConnection.h"

StripeConnection StripeConnection::make(QString name, bool testMode, QString accountID)
{
    return { fresh(std::move(name), testMode), std::move(accountID) };
}

JsonValue StripeConnection::toJson() const
{
    return writer(QStringLiteral("accountID"), accountID)
        .setOptionalDate(QStringLiteral("connectedAt"), connectedAt)
        .take();
}

StripeConnection StripeConnection::fromJson(const JsonValue& json)
{
    StripeConnection connection;
    const JsonObjectReader reader = connection.read(json, u"accountID", connection.accountID);
    connection.connectedAt = reader.optionalDate(u"connectedAt");
    return connection;
}
