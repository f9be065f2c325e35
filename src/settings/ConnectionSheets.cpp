/*
 * Gives two dialogs their shared behaviour: one connects an account by its key, the other renames
 * a connection. A subclass builds the key sheet's fields, places makeErrorLabel and makeButtons,
 * then calls wire, which links edits and buttons to updateState and startConnect. startConnect
 * asks the subclass for a connect call, and runConnect awaits it under a fresh cancel token; it
 * then shows the failure note or accepts the dialog. The destructor, reject and done each call
 * cancelConnect, so a connect still pending is cancelled. The rename sheet's constructor puts the
 * title in form_, the subclass adds its fields, and finish adds the buttons, wires Save and sizes
 * the sheet.
 */
#include "settings/ConnectionSheets.h"

#include "payments/PaymentAPI.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"
#include "settings/SettingsControls.h"
#include "settings/SheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The width handed to applySheetLook for the rename sheet.
constexpr int settingsSheetWidth = 430;

} // namespace

// MARK: - Connect

KeyConnectSheet::KeyConnectSheet(QWidget* parent)
    : QDialog(parent)
{
}

KeyConnectSheet::~KeyConnectSheet()
{
    // A sheet destroyed mid-connect cancels its token, so the awaiting runConnect returns without
    // touching the dead sheet.
    cancelConnect();
}

QString KeyConnectSheet::titleText() const
{
    return title_->text();
}

QLabel* KeyConnectSheet::makeErrorLabel()
{
    errorLabel_ = settingsLabel(QString(), AppTheme::caption(), AppTheme::muted(), true, this);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->hide();
    return errorLabel_;
}

QWidget* KeyConnectSheet::makeButtons()
{
    const SheetButtons buttons = sheetButtons(QStringLiteral("Connect"), true, this);
    cancel_ = buttons.cancel;
    spinner_ = buttons.spinner;
    connect_ = buttons.main;
    return buttons.row;
}

void KeyConnectSheet::wire(std::initializer_list<SettingsTextField*> returnFields)
{
    QObject::connect(name_, &QLineEdit::textChanged, this, &KeyConnectSheet::updateState);
    QObject::connect(key_, &QLineEdit::textChanged, this, &KeyConnectSheet::updateState);
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &KeyConnectSheet::reject);
    QObject::connect(connect_, &QAbstractButton::clicked, this, &KeyConnectSheet::startConnect);
    for (SettingsTextField* field : returnFields) {
        // Return connects only when the button would be enabled, so it obeys the same name-and-key
        // rule as a click.
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] {
            if (connect_->isEnabled())
                startConnect();
        });
    }
    updateState();
}

void KeyConnectSheet::updateState()
{
    connect_->setText(busy_ ? QStringLiteral("Connecting…") : QStringLiteral("Connect"));
    // The key is not trimmed here: a key of blanks gets its message from connect.
    connect_->setEnabled(!busy_ && !name_->text().trimmed().isEmpty() && !key_->text().isEmpty());
    spinner_->setVisible(busy_);
    // error_ is only set to a non-empty message, so the note is shown exactly when there is
    // something to say.
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    connect_->updateGeometry();
    // Showing or hiding the note changes the content, so the sheet is resized after every state
    // change.
    fitSheetHeight(this);
}

void KeyConnectSheet::startConnect()
{
    if (busy_)
        return;
    // The fields go as typed: connect trims them itself.
    if (Connect connect = connectCall())
        runConnect(std::move(connect));
}

QCoro::Task<> KeyConnectSheet::runConnect(Connect connect)
{
    busy_ = true;
    error_.reset();
    CancelToken token;
    // Kept so cancelConnect can cancel this run; a later run replaces it with its own token.
    connectTask_ = token;
    updateState();
    // The await may outlive the sheet; self turns null if it is destroyed meanwhile.
    QPointer<KeyConnectSheet> self(this);
    std::optional<QString> failure;
    try {
        co_await connect(token); // `connect` lives in this frame: it outlives the sheet if it goes
    } catch (const std::exception& error) {
        // A cancelled connect has nothing to say.
        failure = token.isCancelled() || isCancelledError(error) ? QString() : paymentErrorMessage(error);
    }
    // Either the sheet is gone or cancelConnect already cleared busy_, so nothing here may be
    // touched.
    if (!self || token.isCancelled())
        co_return;
    connectTask_.reset();
    busy_ = false;
    if (failure) {
        // An empty failure marks a cancelled-error: for example, a cancelled request yields an
        // empty failure, which re-enables Connect with no note.
        if (!failure->isEmpty())
            error_ = *failure;
        updateState();
        co_return;
    }
    // The key is cleared only on success; a failure leaves it for the user to correct.
    key_->clear();
    updateState();
    accept();
}

void KeyConnectSheet::cancelConnect()
{
    // With no connect running, for example after success or before any press, only busy_ is reset.
    if (connectTask_) {
        connectTask_->cancel();
        connectTask_.reset();
    }
    busy_ = false;
}

void KeyConnectSheet::reject()
{
    cancelConnect();
    // A cancelled sheet does not keep the typed key.
    key_->clear();
    QDialog::reject();
}

void KeyConnectSheet::done(int result)
{
    // However the sheet goes away, a connect still waiting stores nothing.
    cancelConnect();
    QDialog::done(result);
}

// MARK: - Connection settings

ConnectionSettingsSheet::ConnectionSettingsSheet(Rename rename, QWidget* parent)
    : QDialog(parent)
    , rename_(std::move(rename))
{
    form_ = new QVBoxLayout(this);
    form_->setSpacing(18);
    form_->addWidget(settingsLabel(QStringLiteral("Connection settings"), AppTheme::font(22, QFont::DemiBold),
                                   AppTheme::ink(), false, this));
}

void ConnectionSettingsSheet::finish(SettingsTextField* name, const QString& current)
{
    name_ = name;
    const SheetButtons buttons = sheetButtons(QStringLiteral("Save"), false, this);
    cancel_ = buttons.cancel;
    save_ = buttons.main;
    form_->addWidget(buttons.row);

    setWindowTitle(QStringLiteral("Connection settings"));
    applySheetLook(this, settingsSheetWidth);

    name_->setText(current);
    // A name of blanks such as three spaces trims to empty, so Save stays disabled.
    const auto update = [this] { save_->setEnabled(!name_->text().trimmed().isEmpty()); };
    QObject::connect(name_, &QLineEdit::textChanged, this, update);
    QObject::connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (save_->isEnabled())
            save();
    });
    QObject::connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    QObject::connect(save_, &QAbstractButton::clicked, this, &ConnectionSettingsSheet::save);
    update();
    fitSheetHeight(this);
}

void ConnectionSettingsSheet::save()
{
    // The name goes untrimmed; the rename callback handles trimming.
    rename_(name_->text());
    accept();
}
