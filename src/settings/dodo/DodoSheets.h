#pragma once

#include "payments/dodo/DodoConnection.h"
#include "settings/SourceSheets.h"

#include <optional>

class DodoPayments;

// The two sheets of the settings window for Dodo Payments connections.

// Adds a Dodo Payments connection, or gives an existing one a new API key; the
// optional account part is a brand.
class DodoConnectView : public SourceConnectSheet {
    Q_OBJECT
public:
    // Where API keys are made: the start page of the Dodo Payments dashboard.
    static constexpr auto dashboardURL = "https://app.dodopayments.com/";

    DodoConnectView(DodoPayments& dodo, std::optional<DodoConnection> existing, QWidget* parent = nullptr);

    DisclosureButton* brandDisclosure() const { return partDisclosure(); }
    SettingsTextField* brandField() const { return partField(); }
};

// Renames a Dodo Payments connection.
class DodoConnectionSettingsView : public SourceSettingsSheet {
    Q_OBJECT
public:
    DodoConnectionSettingsView(DodoPayments& dodo, const DodoConnection& connection, QWidget* parent = nullptr);
};
