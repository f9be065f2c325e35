/*
 * Keeps the desktop autostart entry matching the launch-at-login choice and publishes a status
 * sentence and an approval flag for the settings window. apply registers or unregisters only when
 * the entry's current status differs from the request. When a call fails, or the entry does not
 * follow, it writes the preference back to what the entry really is. refresh then reconciles the
 * message with the entry's status. setState is the single place that stores state and emits
 * changed.
 */
#include "ledger/LoginItemSettings.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

namespace {

// An entry waiting for approval counts as registered, so apply neither registers it again nor
// turns the preference off.
bool isRegistered(Autostart::Status status)
{
    return status == Autostart::Status::Enabled || status == Autostart::Status::RequiresApproval;
}

const QString approvalSentence = QStringLiteral(
    "Allow Tillory in your desktop's autostart settings to finish enabling it.");

} // namespace

LoginItemSettings::LoginItemSettings(QObject* parent)
    : LoginItemSettings(std::make_unique<Autostart>(), Defaults::standard(), parent)
{
}

LoginItemSettings::LoginItemSettings(std::unique_ptr<Autostart> autostart, Defaults& defaults, QObject* parent)
    : QObject(parent)
    , autostart_(std::move(autostart))
    , defaults_(defaults)
{
}

LoginItemSettings::~LoginItemSettings() = default;

// Emits changed only when the message or the flag really differs, so repeated refreshes with an
// unchanged status send nothing.
void LoginItemSettings::setState(std::optional<QString> message, bool needsApproval)
{
    if (message == message_ && needsApproval == needsApproval_)
        return;
    message_ = std::move(message);
    needsApproval_ = needsApproval;
    Q_EMIT changed();
}

void LoginItemSettings::apply(bool enabled)
{
    // Clears any earlier error first but keeps the approval flag, so a successful apply leaves no
    // stale sentence behind.
    setState(std::nullopt, needsApproval_);

    const bool registered = isRegistered(autostart_->status());
    bool ok = true;
    if (enabled && !registered)
        ok = autostart_->registerItem();
    else if (!enabled && registered)
        ok = autostart_->unregisterItem();

    if (!ok) {
        // Reads the status again after the failure and stores the entry's real state as the
        // preference; for example, a failed unregister of an enabled entry leaves launchAtLogin
        // true.
        const Autostart::Status status = autostart_->status();
        defaults_.set(TilloryPreferences::launchAtLogin, isRegistered(status));
        setState(QStringLiteral("The system could not update launch at login. Try again."),
                 status == Autostart::Status::RequiresApproval);
        return;
    }

    refresh();
    // refresh may already have set the approval sentence. If the entry is still neither enabled
    // nor pending after a reported success, the preference is turned off and this error replaces
    // it.
    if (enabled && !isRegistered(autostart_->status())) {
        defaults_.set(TilloryPreferences::launchAtLogin, false);
        setState(QStringLiteral("Launch at login could not be enabled. Try again from Settings."), needsApproval_);
    }
}

void LoginItemSettings::refresh()
{
    const Autostart::Status status = autostart_->status();
    const bool waiting = status == Autostart::Status::RequiresApproval;
    std::optional<QString> message = message_;
    if (waiting)
        message = approvalSentence;
    else if (status == Autostart::Status::Enabled)
        message = std::nullopt;
    else if (message && message->startsWith(QLatin1String("Allow Tillory")))
        message = std::nullopt;
    setState(std::move(message), waiting);
}
