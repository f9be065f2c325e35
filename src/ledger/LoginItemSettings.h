#pragma once

#include "platform/Autostart.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Defaults;

// Keeps the desktop's autostart entry in step with the launchAtLogin
// preference, writes the preference back when the entry did not follow, and
// publishes a sentence for the settings window.
class LoginItemSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY changed)

public:
    // The user's autostart entry and the standard defaults.
    explicit LoginItemSettings(QObject* parent = nullptr);
    LoginItemSettings(std::unique_ptr<Autostart> autostart, Defaults& defaults, QObject* parent = nullptr);
    ~LoginItemSettings() override;

    // Makes the entry match `enabled`, then updates the published state.
    void apply(bool enabled);
    // Reads the entry's state and updates the published state.
    void refresh();

    const std::optional<QString>& message() const { return message_; }
    QString messageText() const { return message_.value_or(QString()); }
    // Autostart entries need no approval on Linux; kept for the settings window.
    bool needsApproval() const { return needsApproval_; }

Q_SIGNALS:
    void changed();

private:
    void setState(std::optional<QString> message, bool needsApproval);

    std::unique_ptr<Autostart> autostart_;
    Defaults& defaults_;
    std::optional<QString> message_;
    bool needsApproval_ = false;
};
