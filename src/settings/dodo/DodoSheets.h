#pragma once

#include "payments/PaymentSource.h"
#include "payments/dodo/DodoConnection.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class DodoPayments;
class QLabel;
class SettingsButton;
class SettingsSegments;
class SettingsSpinner;
class SettingsTextField;

// The two sheets of the settings window for Dodo Payments connections.

// Puts both sheets into the settings window's hooks; call once at start-up,
// before the settings window is built.
void installDodoSheets();

// A disclosure header: a chevron that points right while collapsed and down
// while expanded, then its text. Checked means expanded.
class DodoDisclosureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DodoDisclosureButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The form that adds a Dodo Payments connection, or gives an existing one a new
// API key. It proves the key through DodoPayments::connect and shows a failure
// under its note; success closes it. Closing it any way cancels a running connect.
class DodoConnectView : public QDialog {
    Q_OBJECT
public:
    // Where API keys are made: the start page of the Dodo Payments dashboard.
    static constexpr auto dashboardURL = "https://app.dodopayments.com/";

    DodoConnectView(DodoPayments& dodo, std::optional<DodoConnection> existing, QWidget* parent = nullptr);
    ~DodoConnectView() override;

    QString titleText() const;
    SettingsTextField* nameField() const { return name_; }
    SettingsTextField* keyField() const { return key_; }
    SettingsSegments* environmentControl() const { return environment_; }
    DodoDisclosureButton* brandDisclosure() const { return brandDisclosure_; }
    SettingsTextField* brandField() const { return brand_; }
    QLabel* errorLabel() const { return errorLabel_; }
    SettingsButton* connectButton() const { return connect_; }
    SettingsButton* cancelButton() const { return cancel_; }
    SettingsSpinner* spinner() const { return spinner_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> errorText() const { return error_; }
    bool testMode() const { return testMode_; }

    // The main button's action.
    void startConnect();

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> runConnect(QString name, QString key, bool testMode, QString brandID);
    void cancelConnect();
    void updateState();

    QPointer<DodoPayments> dodo_;
    std::optional<DodoConnection> existing_;
    bool testMode_ = false;
    bool busy_ = false;
    std::optional<CancelToken> connectTask_;
    std::optional<QString> error_;

    QLabel* title_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsTextField* key_ = nullptr;
    SettingsSegments* environment_ = nullptr;
    DodoDisclosureButton* brandDisclosure_ = nullptr;
    QWidget* brandContent_ = nullptr;
    SettingsTextField* brand_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsSpinner* spinner_ = nullptr;
    SettingsButton* connect_ = nullptr;
};

// The form behind a Dodo Payments connection's settings entry: renames it.
class DodoConnectionSettingsView : public QDialog {
    Q_OBJECT
public:
    DodoConnectionSettingsView(DodoPayments& dodo, DodoConnection connection, QWidget* parent = nullptr);

    QLabel* subtitleLabel() const { return subtitle_; }
    SettingsTextField* nameField() const { return name_; }
    SettingsButton* saveButton() const { return save_; }
    SettingsButton* cancelButton() const { return cancel_; }

    // The Save button's action.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<DodoPayments> dodo_;
    DodoConnection connection_;
    QLabel* subtitle_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsButton* save_ = nullptr;
};
