/*
 * Builds the Polar versions of the shared connect sheet and settings sheet. polarForm fills a
 * SourceConnectForm with Polar's wording, a dashboard link chosen by test mode and the connect
 * action taken from the PolarPayments instance. PolarConnectView passes that form together with
 * the existing connection's organization id as the optional account part.
 * PolarConnectionSettingsView labels a connection "Sandbox" or "Live" and wires its rename by id.
 */
#include "settings/polar/PolarSheets.h"

#include "payments/polar/PolarPayments.h"

namespace {

SourceConnectForm polarForm(PolarPayments& polar)
{
    SourceConnectForm form;
    form.provider = QStringLiteral("Polar");
    form.intro = QStringLiteral("Name your service and connect your Polar account. Your access token is stored in the "
                                "system keyring.");
    form.keyLabel = QStringLiteral("Access token");
    form.keyPlaceholder = QStringLiteral("Paste your Polar access token");
    form.linkText = QStringLiteral("Create an Organization Access Token");
    // The link is a function of the test-mode flag rather than a fixed string: it gives the
    // sandbox dashboard when the flag is true and the live dashboard otherwise.
    form.linkURL = [](bool testMode) {
        return QString::fromLatin1(testMode ? PolarPayments::sandboxDashboardURL : PolarPayments::dashboardURL);
    };
    form.permissions = QStringLiteral("Read permissions: Organizations, Orders, Refunds and Subscriptions. No write "
                                      "permissions needed.");
    form.testWord = QStringLiteral("Sandbox");
    form.partLabel = QStringLiteral("Organization ID (optional)");
    form.partPlaceholder = QStringLiteral("Organization ID");
    form.connect = connectOf(polar);
    return form;
}

} // namespace

PolarConnectView::PolarConnectView(PolarPayments& polar, std::optional<PolarConnection> existing, QWidget* parent)
    : SourceConnectSheet(polarForm(polar), &polar, Existing::of(existing, &PolarConnection::organizationID), parent)
{
}

PolarConnectionSettingsView::PolarConnectionSettingsView(PolarPayments& polar, const PolarConnection& connection,
                                                         QWidget* parent)
    : SourceSettingsSheet(QStringLiteral("Polar"),
                          connection.testMode ? QStringLiteral("Sandbox") : QStringLiteral("Live"), connection.name,
                          renameIn(polar, connection.id), parent)
{
}
