#pragma once

#include "payments/PaymentSource.h"
#include "payments/stripe/StripeConnection.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class SettingsButton;
class SettingsSpinner;
class SettingsTextField;
class StripePayments;

// The look every sheet of the settings window shares: white ground, ink text,
// 28 of margin, a fixed width and a height that follows the content.
void applySheetLook(QDialog* sheet, int width);
// Fits the sheet's height to its content at its fixed width.
void fitSheetHeight(QDialog* sheet);
// The head of a connect sheet: the provider's icon, then the title. The title
// label goes to `title`.
QWidget* sheetHeader(const QString& provider, const QString& titleText, QWidget* parent, QLabel** title);
// Wires the rename form of a connection's settings sheet: Save is enabled while
// the name is not blank, Return in the name field saves, Cancel rejects.
void wireRenameForm(QDialog* sheet, SettingsTextField* name, SettingsButton* cancel, SettingsButton* save,
                    std::function<void()> onSave);

// The form to add a Stripe account, or to give an existing connection a new key.
// It proves the key through StripePayments::connect and shows its failure under
// the texts; success closes it. Closing it any way cancels a running connect.
class StripeConnectSheet : public QDialog {
    Q_OBJECT
public:
    // The Stripe Dashboard page where restricted keys are made.
    static constexpr auto dashboardKeysURL = "https://dashboard.stripe.com/apikeys";

    StripeConnectSheet(StripePayments& stripe, std::optional<StripeConnection> existing, QWidget* parent = nullptr);
    ~StripeConnectSheet() override;

    QString titleText() const;
    SettingsTextField* nameField() const { return name_; }
    SettingsTextField* keyField() const { return key_; }
    SettingsButton* connectButton() const { return connect_; }
    SettingsButton* cancelButton() const { return cancel_; }
    SettingsSpinner* spinner() const { return spinner_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> errorText() const { return error_; }

    // The Connect button's action.
    void startConnect();

public Q_SLOTS:
    void reject() override;

private:
    QCoro::Task<> runConnect(QString name, QString key);
    void updateState();

    QPointer<StripePayments> stripe_;
    std::optional<StripeConnection> existing_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<CancelToken> connectTask_;

    QLabel* title_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsTextField* key_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsSpinner* spinner_ = nullptr;
    SettingsButton* connect_ = nullptr;
};

// The form behind a Stripe connection's "Settings…": renames the connection.
class StripeConnectionSettingsSheet : public QDialog {
    Q_OBJECT
public:
    StripeConnectionSettingsSheet(StripePayments& stripe, StripeConnection connection, QWidget* parent = nullptr);

    SettingsTextField* nameField() const { return name_; }
    SettingsButton* saveButton() const { return save_; }
    SettingsButton* cancelButton() const { return cancel_; }

private:
    void save();

    QPointer<StripePayments> stripe_;
    StripeConnection connection_;
    SettingsTextField* name_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsButton* save_ = nullptr;
};
