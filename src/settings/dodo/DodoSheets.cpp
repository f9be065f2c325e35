#include "settings/dodo/DodoSheets.h"

#include "payments/dodo/DodoPayments.h"

namespace {

SourceConnectForm dodoForm(DodoPayments& dodo)
{
    QPointer<DodoPayments> source(&dodo);
    SourceConnectForm form;
    form.provider = QStringLiteral("Dodo Payments");
    form.intro = QStringLiteral("Name your service and connect your Dodo account. Your API key is stored in the system "
                                "keyring.");
    form.keyLabel = QStringLiteral("API key");
    form.keyPlaceholder = QStringLiteral("Paste your Dodo API key");
    form.linkText = QStringLiteral("Get an API key in Dodo dashboard");
    form.linkURL = [](bool) { return QString::fromLatin1(DodoConnectView::dashboardURL); };
    form.testWord = QStringLiteral("Test");
    form.partLabel = QStringLiteral("Connect a specific brand (optional)");
    form.partPlaceholder = QStringLiteral("Brand ID");
    form.connect = [source](QString name, QString key, bool testMode, QString brand, std::optional<QString> replacing,
                            CancelToken token) -> QCoro::Task<> {
        if (!source)
            throw PaymentCancelled();
        co_await source->connect(name, key, testMode, brand, replacing, token);
    };
    return form;
}

std::optional<SourceConnectSheet::Existing> existingOf(const std::optional<DodoConnection>& connection)
{
    if (!connection)
        return std::nullopt;
    return SourceConnectSheet::Existing { connection->id, connection->name, connection->testMode, connection->brandID };
}

} // namespace

DodoConnectView::DodoConnectView(DodoPayments& dodo, std::optional<DodoConnection> existing, QWidget* parent)
    : SourceConnectSheet(dodoForm(dodo), &dodo, existingOf(existing), parent)
{
}

DodoConnectionSettingsView::DodoConnectionSettingsView(DodoPayments& dodo, const DodoConnection& connection,
                                                       QWidget* parent)
    : SourceSettingsSheet(
        QStringLiteral("Dodo Payments"), connection.testMode ? QStringLiteral("Test") : QStringLiteral("Live"),
        connection.name,
        [source = QPointer<DodoPayments>(&dodo), id = connection.id](const QString& name) {
            if (source)
                source->rename(id, name);
        },
        parent)
{
}
