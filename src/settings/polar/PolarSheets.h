#pragma once

#include "payments/polar/PolarConnection.h"
#include "settings/SourceSheets.h"

#include <optional>

class PolarPayments;

// The two sheets of the settings window for Polar connections.

// Connects a Polar organization, or gives an existing connection a new access
// token; the optional account part is the organization id.
class PolarConnectView : public SourceConnectSheet {
    Q_OBJECT
public:
    PolarConnectView(PolarPayments& polar, std::optional<PolarConnection> existing, QWidget* parent = nullptr);

    DisclosureButton* organizationDisclosure() const { return partDisclosure(); }
    SettingsTextField* organizationField() const { return partField(); }
};

// Renames a Polar connection.
class PolarConnectionSettingsView : public SourceSettingsSheet {
    Q_OBJECT
public:
    PolarConnectionSettingsView(PolarPayments& polar, const PolarConnection& connection, QWidget* parent = nullptr);
};
