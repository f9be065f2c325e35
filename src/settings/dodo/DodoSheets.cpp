/*
 * Builds the Dodo Payments sheets on top of the shared source sheets. dodoForm fills the connect
 * sheet's texts, key link and connect action. The two constructors hand that form, or the
 * connection's mode, name and a rename action, to their base classes.
 */
#include "settings/dodo/DodoSheets.h"

#include "payments/dodo/DodoPayments.h"

namespace {

SourceConnectForm dodoForm(DodoPayments& dodo)
{
    SourceConnectForm form;
    form.provider = QStringLiteral("Dodo Payments");
    form.intro = QStringLiteral("Name your service and connect your Dodo account. Your API key is stored in the system "
                                "keyring.");
    form.keyLabel = QStringLiteral("API key");
    form.keyPlaceholder = QStringLiteral("Paste your Dodo API key");
    form.linkText = QStringLiteral("Get an API key in Dodo dashboard");
    // The link ignores its bool argument, so the same dashboard page is offered in every case.
    form.linkURL = [](bool) { return QString::fromLatin1(DodoConnectView::dashboardURL); };
    form.testWord = QStringLiteral("Test");
    form.partLabel = QStringLiteral("Connect a specific brand (optional)");
    form.partPlaceholder = QStringLiteral("Brand ID");
    form.connect = connectOf(dodo);
    return form;
}

} // namespace

DodoConnectView::DodoConnectView(DodoPayments& dodo, std::optional<DodoConnection> existing, QWidget* parent)
    : SourceConnectSheet(dodoForm(dodo), &dodo, Existing::of(existing, &DodoConnection::brandID), parent)
{
}

DodoConnectionSettingsView::DodoConnectionSettingsView(DodoPayments& dodo, const DodoConnection& connection,
                                                       QWidget* parent)
    : SourceSettingsSheet(QStringLiteral("Dodo Payments"),
                          connection.testMode ? QStringLiteral("Test") : QStringLiteral("Live"), connection.name,
                          renameIn(dodo, connection.id), parent)
{
}
