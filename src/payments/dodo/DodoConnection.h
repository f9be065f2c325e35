#pragma once

#include "payments/PaymentConnection.h"

// One connected Dodo Payments account, optionally limited to one brand.
struct DodoConnection : PaymentConnection {
    QString brandID; // empty: every brand of the account

    // A record with a fresh id.
    static DodoConnection make(QString name, bool testMode, QString brandID);

    JsonValue toJson() const;
    static DodoConnection fromJson(const JsonValue& json); // throws JsonError
};
