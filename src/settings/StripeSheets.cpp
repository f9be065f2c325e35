/*
 * Builds the Stripe versions of the two sheet kinds. The connect sheet offers a name field and a
 * key field, with the key placeholder built from StripePayments' two key prefixes. Its connect
 * call copies the name, the key and any existing connection id into a call to
 * StripePayments::connect, which is given no environment. The settings sheet holds only the name
 * field; its rename is built by renameIn for the connection's id.
 */
#include "settings/StripeSheets.h"

#include "payments/stripe/StripePayments.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SheetParts.h"

#include <QLabel>
#include <QVBoxLayout>

// MARK: - Connect

StripeConnectSheet::StripeConnectSheet(StripePayments& stripe, std::optional<StripeConnection> existing,
                                       QWidget* parent)
    : KeyConnectSheet(parent)
    , stripe_(&stripe)
    , existing_(std::move(existing))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);

    layout->addWidget(sheetHeader(QStringLiteral("Stripe"),
                                  existing_ ? QStringLiteral("Reconnect Stripe") : QStringLiteral("Connect Stripe"),
                                  this, &title_));

    name_ = new SettingsTextField(QStringLiteral("Service name"), false, this);
    layout->addWidget(name_);
    // The placeholder lists both accepted prefixes, taken from the StripePayments constants, so it
    // follows them if they change.
    key_ = new SettingsTextField(QStringLiteral("Restricted API key · ")
                                     + QString::fromLatin1(StripePayments::liveKeyPrefix) + QStringLiteral(" or ")
                                     + QString::fromLatin1(StripePayments::testKeyPrefix),
                                 true, this);
    layout->addWidget(key_);
    layout->addWidget(settingsLabel(
        QStringLiteral("Create a restricted key with Read access to Account, Charges, Refunds, Invoices, Checkout "
                       "Sessions, Subscriptions and their prices/coupons. Leave Write access off. The key stays in the "
                       "system keyring."),
        AppTheme::caption(), AppTheme::muted(), true, this));
    // The link opens the Dashboard keys page through the shared sheet link.
    layout->addWidget(
        sheetLink(QStringLiteral("Create a restricted key in Stripe"), QString::fromLatin1(dashboardKeysURL), this));
    layout->addWidget(settingsLabel(QStringLiteral("Live/Test is detected from the key. The first 30 days import "
                                                   "silently; active subscriptions supply MRR."),
                                    AppTheme::caption(), AppTheme::muted(), true, this));
    layout->addWidget(makeErrorLabel());
    layout->addWidget(makeButtons());

    setWindowTitle(title_->text());
    // The connect sheet is fixed at 460 pixels wide, and its height follows its content.
    applySheetLook(this, 460);

    // A reconnect always asks for a new key; only the name is filled in.
    name_->setText(existing_ ? existing_->name : QString());
    wire({ name_, key_ });
}

KeyConnectSheet::Connect StripeConnectSheet::connectCall()
{
    // stripe_ is a QPointer, so it reads null once the StripePayments object is destroyed; the
    // call is then empty.
    if (!stripe_)
        return {};
    std::optional<QString> replacing;
    if (existing_)
        replacing = existing_->id;
    // The values are copied when the call is built, so later edits do not change a running
    // connect. When `replacing` holds the existing id, that connection is replaced instead of a
    // new one being added.
    return [stripe = stripe_, name = name_->text(), key = key_->text(), replacing](CancelToken token) {
        return stripe->connect(name, key, replacing, token);
    };
}

// MARK: - Connection settings

StripeConnectionSettingsSheet::StripeConnectionSettingsSheet(StripePayments& stripe, const StripeConnection& connection,
                                                             QWidget* parent)
    : ConnectionSettingsSheet(renameIn(stripe, connection.id), parent)
{
    // The only field: the name shown for the connection.
    auto* name = new SettingsTextField(QStringLiteral("Service name"), false, this);
    form()->addWidget(name);
    // The field and the connection's current name are passed to finish.
    finish(name, connection.name);
}
