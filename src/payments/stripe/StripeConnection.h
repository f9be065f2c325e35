#pragma once

#include "payments/PaymentConnection.h"

// One connected Stripe account.
struct StripeConnection : PaymentConnection {
    QString accountID;

    // A record with a fresh id.
    static StripeConnection make(QString name, bool testMode, QString accountID);

    JsonValue toJson() const;
    static StripeConnection fromJson(const JsonValue& json); // throws JsonError
};
