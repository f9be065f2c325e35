#pragma once

#include <QList>
#include <QString>

#include <optional>

class DodoPayments;
class PaymentSource;
class PolarPayments;
class StripePayments;

// The three payment sources, in the order they start, sync and are asked for
// problems. The application owns them; this only names them together.
struct PaymentSources {
    DodoPayments& dodo;
    StripePayments& stripe;
    PolarPayments& polar;

    QList<PaymentSource*> all() const;
    bool anyConnected() const;
    bool anySyncing() const;
    // The first failure message of a connection, walking each source's
    // connections in order.
    std::optional<QString> firstConnectionStatus() const;
};
