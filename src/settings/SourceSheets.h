#pragma once

#include "payments/PaymentSource.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class SettingsButton;
class SettingsSegments;
class SettingsSpinner;
class SettingsTextField;

// The connect and connection-settings sheets of the sources whose connections
// have an environment (live or test) and an optional account part: Dodo
// Payments (a brand) and Polar (an organization). Each source gives its words
// and its connect; the forms behave alike.

// A disclosure header: a chevron that points right while collapsed and down
// while expanded, then its text. Checked means expanded.
class DisclosureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DisclosureButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What one source's connect sheet says and does.
struct SourceConnectForm {
    // (name, key, test mode, account part, connection to replace, cancellation):
    // the source's connect, given the fields as typed.
    using Connect = std::function<QCoro::Task<>(QString name, QString key, bool testMode, QString part,
                                                std::optional<QString> replacing, CancelToken token)>;

    QString provider; // "Polar": the icon and the titles
    QString intro; // under the title
    QString keyLabel; // "Access token"
    QString keyPlaceholder;
    QString linkText;
    std::function<QString(bool testMode)> linkURL; // follows the environment
    QString permissions; // under the key, when there is something to say
    QString testWord; // "Test", "Sandbox"
    QString partLabel; // the disclosure: "Organization ID (optional)"
    QString partPlaceholder;
    Connect connect;
};

// The form that adds a connection, or gives an existing one a new key. It
// proves the key through the source's connect and shows a failure under its
// note; success closes it. Closing it any way cancels a running connect.
class SourceConnectSheet : public QDialog {
    Q_OBJECT
public:
    // The existing connection's id, name, environment and account part.
    struct Existing {
        QString id;
        QString name;
        bool testMode = false;
        QString part;
    };

    SourceConnectSheet(SourceConnectForm form, QObject* source, std::optional<Existing> existing,
                       QWidget* parent = nullptr);
    ~SourceConnectSheet() override;

    QString titleText() const;
    SettingsTextField* nameField() const { return name_; }
    SettingsTextField* keyField() const { return key_; }
    QLabel* keyLink() const { return link_; }
    SettingsSegments* environmentControl() const { return environment_; }
    DisclosureButton* partDisclosure() const { return partDisclosure_; }
    SettingsTextField* partField() const { return part_; }
    QLabel* errorLabel() const { return errorLabel_; }
    SettingsButton* connectButton() const { return connect_; }
    SettingsButton* cancelButton() const { return cancel_; }
    SettingsSpinner* spinner() const { return spinner_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> errorText() const { return error_; }
    bool testMode() const { return testMode_; }
    // Where the key link points now.
    QString linkTarget() const { return form_.linkURL(testMode_); }

    // The main button's action.
    void startConnect();

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> runConnect(QString name, QString key, bool testMode, QString part);
    void cancelConnect();
    void updateState();
    void updateLink();

    SourceConnectForm form_;
    QPointer<QObject> source_; // the connect runs only while it exists
    std::optional<Existing> existing_;
    bool testMode_ = false;
    bool busy_ = false;
    std::optional<CancelToken> connectTask_;
    std::optional<QString> error_;

    QLabel* title_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsTextField* key_ = nullptr;
    QLabel* link_ = nullptr;
    SettingsSegments* environment_ = nullptr;
    DisclosureButton* partDisclosure_ = nullptr;
    QWidget* partContent_ = nullptr;
    SettingsTextField* part_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsSpinner* spinner_ = nullptr;
    SettingsButton* connect_ = nullptr;
};

// The form behind a connection's settings entry: renames it.
class SourceSettingsSheet : public QDialog {
    Q_OBJECT
public:
    // `rename` gets the name as typed (the source trims it and ignores a blank one).
    SourceSettingsSheet(const QString& provider, const QString& environmentWord, const QString& name,
                        std::function<void(const QString& name)> rename, QWidget* parent = nullptr);

    QLabel* subtitleLabel() const { return subtitle_; }
    SettingsTextField* nameField() const { return name_; }
    SettingsButton* saveButton() const { return save_; }
    SettingsButton* cancelButton() const { return cancel_; }

    // The Save button's action.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const QString&)> rename_;
    QLabel* subtitle_ = nullptr;
    SettingsTextField* name_ = nullptr;
    SettingsButton* cancel_ = nullptr;
    SettingsButton* save_ = nullptr;
};
