#pragma once

#include "payments/PaymentSource.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QLabel;
class QVBoxLayout;
class SettingsButton;
class SettingsSpinner;
class SettingsTextField;

// The two sheets every payment source has for its connections, as far as they
// are the same for all: connecting an account by its key, and renaming a
// connection. Each source's sheets lay out their own fields around these.

// A sheet that adds a connection, or gives an existing one a new key: a
// service name and a key as typed, a failure note, Cancel, a spinner and
// Connect. Connect proves the key through the source's connect; a failure shows
// in the note, success clears the key and closes the sheet. Closing the sheet
// any way cancels a running connect, which then stores nothing.
class KeyConnectSheet : public QDialog {
    Q_OBJECT
public:
    ~KeyConnectSheet() override;

    QString titleText() const;
    SettingsTextField* nameField() const { return name_; }
    SettingsTextField* keyField() const { return key_; }
    QLabel* errorLabel() const { return errorLabel_; }
    SettingsButton* cancelButton() const { return cancel_; }
    SettingsSpinner* spinner() const { return spinner_; }
    SettingsButton* connectButton() const { return connect_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> errorText() const { return error_; }

    // The Connect button's action.
    void startConnect();

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    // The source's connect of the fields as they were when Connect was pressed.
    using Connect = std::function<QCoro::Task<>(CancelToken token)>;

    explicit KeyConnectSheet(QWidget* parent);
    // The connect of the fields as they are now; empty once the source is gone.
    virtual Connect connectCall() = 0;
    // The failure note, hidden, for the subclass to place.
    QLabel* makeErrorLabel();
    // The row of Cancel, the spinner and Connect, for the subclass to place.
    QWidget* makeButtons();
    // Once the fields and buttons are in place: Connect is enabled while there
    // are a name and a key, Return in any of `returnFields` connects.
    void wire(std::initializer_list<SettingsTextField*> returnFields);
    void updateState();

    QLabel* title_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsTextField* key_ = nullptr;

private:
    QCoro::Task<> runConnect(Connect connect);
    void cancelConnect();

    QLabel* errorLabel_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsSpinner* spinner_ = nullptr;
    SettingsButton* connect_ = nullptr;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<CancelToken> connectTask_;
};

// The sheet behind a connection's "Settings…": renames it. Under the title the
// subclass places the name field (and whatever goes with it); Save is enabled
// while the name is not blank, Save or Return hands the name as typed to
// `rename` (the source trims it) and closes the sheet, Cancel closes it.
class ConnectionSettingsSheet : public QDialog {
    Q_OBJECT
public:
    using Rename = std::function<void(const QString& name)>;

    SettingsTextField* nameField() const { return name_; }
    SettingsButton* saveButton() const { return save_; }
    SettingsButton* cancelButton() const { return cancel_; }

    // The Save button's action.
    void save();

protected:
    // The sheet with its title; the subclass adds its fields to form().
    ConnectionSettingsSheet(Rename rename, QWidget* parent);
    QVBoxLayout* form() const { return form_; }
    // Adds Cancel and Save under the fields, gives the sheet its look and
    // `name` the connection's current name.
    void finish(SettingsTextField* name, const QString& current);

private:
    Rename rename_;
    QVBoxLayout* form_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsButton* save_ = nullptr;
};

// The rename of connection `id` of `source`; nothing once the source is gone.
template <typename Source>
ConnectionSettingsSheet::Rename renameIn(Source& source, const QString& id)
{
    return [guarded = QPointer<Source>(&source), id](const QString& name) {
        if (guarded)
            guarded->rename(id, name);
    };
}
