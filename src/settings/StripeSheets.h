#pragma once

#include "payments/stripe/StripeConnection.h"
#include "settings/ConnectionSheets.h"

#include <QPointer>

#include <optional>

class StripePayments;

// The form to add a Stripe account, or to give an existing connection a new key.
// It proves the key through StripePayments::connect, which tells live from test
// by the key.
class StripeConnectSheet : public KeyConnectSheet {
    Q_OBJECT
public:
    // The Stripe Dashboard page where restricted keys are made.
    static constexpr auto dashboardKeysURL = "https://dashboard.stripe.com/apikeys";

    StripeConnectSheet(StripePayments& stripe, std::optional<StripeConnection> existing, QWidget* parent = nullptr);

protected:
    Connect connectCall() override;

private:
    QPointer<StripePayments> stripe_;
    std::optional<StripeConnection> existing_;
};

// The form behind a Stripe connection's "Settings…": renames the connection.
class StripeConnectionSettingsSheet : public ConnectionSettingsSheet {
    Q_OBJECT
public:
    StripeConnectionSettingsSheet(StripePayments& stripe, const StripeConnection& connection,
                                  QWidget* parent = nullptr);
};
