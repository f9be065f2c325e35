#pragma once

#include "settings/ConnectionSheets.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class SettingsSegments;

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

// The connect of `source`, whose connect takes the fields in that order; once
// the source is gone it is a cancellation.
template <typename Source>
SourceConnectForm::Connect connectOf(Source& source)
{
    return [guarded = QPointer<Source>(&source)](QString name, QString key, bool testMode, QString part,
                                                 std::optional<QString> replacing, CancelToken token) -> QCoro::Task<> {
        if (!guarded)
            throw Cancelled();
        co_await guarded->connect(name, key, testMode, part, replacing, token);
    };
}

// The form that adds a connection, or gives an existing one a new key, in the
// environment and for the account part chosen.
class SourceConnectSheet : public KeyConnectSheet {
    Q_OBJECT
public:
    // The existing connection's id, name, environment and account part.
    struct Existing {
        QString id;
        QString name;
        bool testMode = false;
        QString part;

        // `connection`'s, with `part` its account part.
        template <typename Connection>
        static std::optional<Existing> of(const std::optional<Connection>& connection, QString Connection::*part)
        {
            if (!connection)
                return std::nullopt;
            return Existing { connection->id, connection->name, connection->testMode, (*connection).*part };
        }
    };

    SourceConnectSheet(SourceConnectForm form, QObject* source, std::optional<Existing> existing,
                       QWidget* parent = nullptr);

    QLabel* keyLink() const { return link_; }
    SettingsSegments* environmentControl() const { return environment_; }
    DisclosureButton* partDisclosure() const { return partDisclosure_; }
    SettingsTextField* partField() const { return part_; }
    bool testMode() const { return testMode_; }
    // Where the key link points now.
    QString linkTarget() const { return form_.linkURL(testMode_); }

protected:
    void showEvent(QShowEvent* event) override;
    Connect connectCall() override;

private:
    void updateLink();

    SourceConnectForm form_;
    QPointer<QObject> source_; // the connect runs only while it exists
    std::optional<Existing> existing_;
    bool testMode_ = false;

    QLabel* link_ = nullptr;
    SettingsSegments* environment_ = nullptr;
    DisclosureButton* partDisclosure_ = nullptr;
    QWidget* partContent_ = nullptr;
    SettingsTextField* part_ = nullptr;
};

// The form behind a connection's settings entry, with the provider and the
// environment under its title.
class SourceSettingsSheet : public ConnectionSettingsSheet {
    Q_OBJECT
public:
    SourceSettingsSheet(const QString& provider, const QString& environmentWord, const QString& name, Rename rename,
                        QWidget* parent = nullptr);

    QLabel* subtitleLabel() const { return subtitle_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* subtitle_ = nullptr;
};
