#include "settings/StripeSheets.h"

#include "payments/PaymentHTTP.h"
#include "payments/stripe/StripePayments.h"
#include "settings/AppTheme.h"
#include "settings/ConnectPage.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

void applySheetLook(QDialog* sheet, int width)
{
    AppTheme::applyWindowLook(sheet);
    sheet->setFixedWidth(width);
    sheet->setSizeGripEnabled(false);
    if (auto* layout = sheet->layout())
        layout->setContentsMargins(28, 28, 28, 28);
    fitSheetHeight(sheet);
}

void fitSheetHeight(QDialog* sheet)
{
    QLayout* layout = sheet->layout();
    if (!layout)
        return;
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    sheet->setFixedHeight(height);
}

QWidget* sheetHeader(const QString& provider, const QString& titleText, QWidget* parent, QLabel** title)
{
    auto* header = new QWidget(parent);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new PaymentProviderIcon(provider, header), 0, Qt::AlignVCenter);
    *title = settingsLabel(titleText, AppTheme::font(22, QFont::DemiBold), AppTheme::ink(), false, header);
    headerLayout->addWidget(*title, 1, Qt::AlignVCenter);
    return header;
}

void wireRenameForm(QDialog* sheet, SettingsTextField* name, SettingsButton* cancel, SettingsButton* save,
                    std::function<void()> onSave)
{
    const auto update = [name, save] { save->setEnabled(!name->text().trimmed().isEmpty()); };
    QObject::connect(name, &QLineEdit::textChanged, sheet, update);
    QObject::connect(name, &QLineEdit::returnPressed, sheet, [save, onSave] {
        if (save->isEnabled())
            onSave();
    });
    QObject::connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    QObject::connect(save, &QAbstractButton::clicked, sheet, onSave);
    update();
}

namespace {

QWidget* buttonRow(QWidget* parent, QHBoxLayout** layoutOut)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    *layoutOut = layout;
    return row;
}

// A caption-sized link that opens `url` in the browser.
QLabel* linkLabel(const QString& text, const QString& url, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color: rgb(33,36,41);\">%2</a>")
                       .arg(url.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setFont(AppTheme::caption());
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

// MARK: - Connect

StripeConnectSheet::StripeConnectSheet(StripePayments& stripe, std::optional<StripeConnection> existing,
                                       QWidget* parent)
    : QDialog(parent)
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
    layout->addWidget(
        linkLabel(QStringLiteral("Create a restricted key in Stripe"), QString::fromLatin1(dashboardKeysURL), this));
    layout->addWidget(settingsLabel(QStringLiteral("Live/Test is detected from the key. The first 30 days import "
                                                   "silently; active subscriptions supply MRR."),
                                    AppTheme::caption(), AppTheme::muted(), true, this));
    errorLabel_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::muted(), true, this);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->hide();
    layout->addWidget(errorLabel_);

    QHBoxLayout* buttons = nullptr;
    QWidget* row = buttonRow(this, &buttons);
    cancel_ = new SettingsButton(QStringLiteral("Cancel"), false, row);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    spinner_ = new SettingsSpinner(16, row);
    spinner_->hide();
    buttons->addWidget(spinner_, 0, Qt::AlignVCenter);
    connect_ = new SettingsButton(QStringLiteral("Connect"), true, row);
    buttons->addWidget(connect_);
    layout->addWidget(row);

    setWindowTitle(title_->text());
    applySheetLook(this, 460);

    // A reconnect always asks for a new key; only the name is filled in.
    name_->setText(existing_ ? existing_->name : QString());
    QObject::connect(name_, &QLineEdit::textChanged, this, &StripeConnectSheet::updateState);
    QObject::connect(key_, &QLineEdit::textChanged, this, &StripeConnectSheet::updateState);
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &StripeConnectSheet::reject);
    QObject::connect(connect_, &QAbstractButton::clicked, this, &StripeConnectSheet::startConnect);
    for (SettingsTextField* field : { name_, key_ }) {
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
            if (connect_->isEnabled())
                startConnect();
        });
    }
    updateState();
}

StripeConnectSheet::~StripeConnectSheet()
{
    if (connectTask_)
        connectTask_->cancel();
}

QString StripeConnectSheet::titleText() const
{
    return title_->text();
}

void StripeConnectSheet::updateState()
{
    connect_->setText(busy_ ? QStringLiteral("Connecting…") : QStringLiteral("Connect"));
    connect_->setEnabled(!busy_ && !name_->text().trimmed().isEmpty() && !key_->text().isEmpty());
    spinner_->setVisible(busy_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    connect_->updateGeometry();
    fitSheetHeight(this);
}

void StripeConnectSheet::startConnect()
{
    if (busy_ || !stripe_)
        return;
    runConnect(name_->text(), key_->text());
}

QCoro::Task<> StripeConnectSheet::runConnect(QString name, QString key)
{
    busy_ = true;
    error_.reset();
    CancelToken token;
    connectTask_ = token;
    updateState();
    QPointer<StripeConnectSheet> self(this);
    std::optional<QString> replacing;
    if (existing_)
        replacing = existing_->id;
    std::optional<QString> failure;
    try {
        // Name and key go as typed: connect trims them itself.
        co_await stripe_->connect(name, key, replacing, token);
    } catch (const std::exception& error) {
        if (!token.isCancelled() && !isPaymentCancellation(error))
            failure = paymentErrorMessage(error);
        else
            failure = QString(); // cancelled: nothing to show
    }
    if (!self || token.isCancelled())
        co_return;
    connectTask_.reset();
    busy_ = false;
    if (failure) {
        if (!failure->isEmpty())
            error_ = *failure;
        updateState();
        co_return;
    }
    key_->clear();
    updateState();
    accept();
}

void StripeConnectSheet::reject()
{
    if (connectTask_) {
        connectTask_->cancel();
        connectTask_.reset();
    }
    busy_ = false;
    key_->clear();
    QDialog::reject();
}

// MARK: - Connection settings

StripeConnectionSettingsSheet::StripeConnectionSettingsSheet(StripePayments& stripe, StripeConnection connection,
                                                             QWidget* parent)
    : QDialog(parent)
    , stripe_(&stripe)
    , connection_(std::move(connection))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->addWidget(settingsLabel(QStringLiteral("Connection settings"), AppTheme::font(22, QFont::DemiBold),
                                    AppTheme::ink(), false, this));
    name_ = new SettingsTextField(QStringLiteral("Service name"), false, this);
    layout->addWidget(name_);
    QHBoxLayout* buttons = nullptr;
    QWidget* row = buttonRow(this, &buttons);
    cancel_ = new SettingsButton(QStringLiteral("Cancel"), false, row);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    save_ = new SettingsButton(QStringLiteral("Save"), true, row);
    buttons->addWidget(save_);
    layout->addWidget(row);

    setWindowTitle(QStringLiteral("Connection settings"));
    applySheetLook(this, 430);

    name_->setText(connection_.name);
    wireRenameForm(this, name_, cancel_, save_, [this] { save(); });
}

void StripeConnectionSettingsSheet::save()
{
    if (stripe_)
        stripe_->rename(connection_.id, name_->text());
    accept();
}
