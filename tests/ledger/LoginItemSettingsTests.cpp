/*
 * Tests LoginItemSettings, which applies the launch-at-login preference through an Autostart entry
 * and then reports a message, an approval flag and the stored preference. One test drives a real
 * desktop entry file inside a temporary folder. The other tests substitute ScriptedAutostart,
 * whose status and register and unregister results are set per case, so states a file cannot reach
 * can be checked along with how many register and unregister calls apply made. The preference is
 * read back from a Defaults store in the same folder, with the registered defaults behind it.
 */
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The user-facing sentences are compared exactly, so any change to the wording in
// LoginItemSettings has to be copied here.
const QString couldNotUpdate = QStringLiteral("The system could not update launch at login. Try again.");
const QString couldNotEnable = QStringLiteral("Launch at login could not be enabled. Try again from Settings.");
const QString approval = QStringLiteral("Allow Tillory in your desktop's autostart settings to finish enabling it.");

// An entry whose answers the test sets, to reach the states a real file cannot.
class ScriptedAutostart : public Autostart {
public:
    // Empty paths are enough because status, registerItem and unregisterItem answer from the
    // fields below instead of from a file.
    ScriptedAutostart()
        : Autostart(QString(), QString())
    {
    }
    Status status() const override { return state; }
    // Counts every call; a success moves the state to afterRegister, which a case may set to
    // something other than Enabled to stand for an entry that needs approval or does not take, and
    // a failure leaves the state as it was; the error pointer is ignored.
    bool registerItem(QString*) override
    {
        ++registers;
        if (registerWorks)
            state = afterRegister;
        return registerWorks;
    }
    // Counts every call; a success always ends in NotRegistered, and a failure leaves the state
    // unchanged.
    bool unregisterItem(QString*) override
    {
        ++unregisters;
        if (unregisterWorks)
            state = Status::NotRegistered;
        return unregisterWorks;
    }

    // The state is what status() reports; the two counters let a case tell whether apply skipped a
    // call.
    Status state = Status::NotRegistered;
    Status afterRegister = Status::Enabled;
    bool registerWorks = true;
    bool unregisterWorks = true;
    int registers = 0;
    int unregisters = 0;
};

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TilloryPreferences::registerDefaults();
        defaults = std::make_unique<Defaults>(dir.path() + "/prefs.conf");
    }
    QString entry() const { return dir.path() + "/autostart/tillory.desktop"; }
    // Reads the stored value, or the registered default when nothing has been stored.
    bool launchAtLogin() const { return defaults->boolean(TilloryPreferences::launchAtLogin); }

    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
};

TEST_F(LoginItemTest, FollowsTheAutostartFile)
{
    // With a real Autostart the file's presence is the state: enabling writes the file and
    // disabling deletes it.
    LoginItemSettings settings(std::make_unique<Autostart>(entry(), "/usr/bin/tillory"), *defaults);
    settings.apply(true);
    EXPECT_TRUE(QFile::exists(entry()));
    EXPECT_FALSE(settings.message());
    EXPECT_FALSE(settings.needsApproval());
    EXPECT_TRUE(launchAtLogin());

    settings.apply(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(settings.message());

    // The desktop's own switch hides the entry; enabling writes a visible one again.
    QFile hidden(entry());
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    // The hidden entry is written by hand; applying true again must replace it, and a fresh
    // Autostart on the same path confirms that the new entry reads as Enabled.
    hidden.write("[Desktop Entry]\nType=Application\nExec=tillory\nHidden=true\n");
    hidden.close();
    settings.apply(true);
    Autostart check(entry(), "/usr/bin/tillory");
    EXPECT_EQ(check.status(), Autostart::Status::Enabled);
    EXPECT_FALSE(settings.message());
}

TEST_F(LoginItemTest, EntryThatCannotBeWrittenTurnsThePreferenceOff)
{
    // The desktop file cannot be written, so the preference is turned off and changed fires
    // exactly once.
    ASSERT_TRUE(QDir().mkpath(entry() + "/blocked")); // a folder where the file must go
    LoginItemSettings settings(std::make_unique<Autostart>(entry(), "/usr/bin/tillory"), *defaults);
    QSignalSpy changes(&settings, &LoginItemSettings::changed);
    settings.apply(true);
    EXPECT_EQ(settings.message(), couldNotUpdate);
    EXPECT_FALSE(launchAtLogin());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LoginItemTest, ScriptedStates)
{
    struct Case {
        const char* name;
        Autostart::Status initial;
        Autostart::Status afterRegister;
        bool registerWorks;
        bool unregisterWorks;
        bool enable;
        int registers;
        int unregisters;
        std::optional<QString> message;
        bool needsApproval;
        bool launchAtLogin;
    };
    using S = Autostart::Status;
    // Field order: name, initial status, status after register, register result, unregister
    // result, requested value, expected register and unregister counts, message, approval flag and
    // stored preference. For example, "enable needs approval" starts NotRegistered, registers once
    // and lands in RequiresApproval, so the approval sentence shows while the preference stays
    // true; "already enabled" makes no call at all.
    const Case cases[] = {
        { "already enabled", S::Enabled, S::Enabled, true, true, true, 0, 0, std::nullopt, false, true },
        { "already awaiting approval", S::RequiresApproval, S::Enabled, true, true, true, 0, 0, approval, true, true },
        { "enable needs approval", S::NotRegistered, S::RequiresApproval, true, true, true, 1, 0, approval, true,
          true },
        { "enable does not take", S::NotRegistered, S::NotRegistered, true, true, true, 1, 0, couldNotEnable, false,
          false },
        { "enable, not found", S::NotRegistered, S::NotFound, true, true, true, 1, 0, couldNotEnable, false, false },
        { "disable when not registered", S::NotRegistered, S::Enabled, true, true, false, 0, 0, std::nullopt, false,
          true },
        { "disable fails", S::Enabled, S::Enabled, true, false, false, 0, 1, couldNotUpdate, false, true },
        { "disable works", S::Enabled, S::Enabled, true, true, false, 0, 1, std::nullopt, false, true },
    };
    for (const Case& c : cases) {
        // The stored preference is cleared each round, so every case starts from the registered
        // default instead of the previous case's result.
        defaults->remove(TilloryPreferences::launchAtLogin);
        auto scripted = std::make_unique<ScriptedAutostart>();
        // A reference is taken before the unique_ptr moves into settings, so the counters stay
        // readable; it stays valid because settings owns the object until the end of the loop
        // body.
        ScriptedAutostart& item = *scripted;
        item.state = c.initial;
        item.afterRegister = c.afterRegister;
        item.registerWorks = c.registerWorks;
        item.unregisterWorks = c.unregisterWorks;
        LoginItemSettings settings(std::move(scripted), *defaults);
        settings.apply(c.enable);
        EXPECT_EQ(item.registers, c.registers) << c.name;
        EXPECT_EQ(item.unregisters, c.unregisters) << c.name;
        EXPECT_EQ(settings.message(), c.message) << c.name;
        EXPECT_EQ(settings.needsApproval(), c.needsApproval) << c.name;
        EXPECT_EQ(launchAtLogin(), c.launchAtLogin) << c.name;
    }
}

TEST_F(LoginItemTest, RefreshClearsTheApprovalSentenceOnly)
{
    auto scripted = std::make_unique<ScriptedAutostart>();
    ScriptedAutostart& item = *scripted;
    // Registration succeeds but lands in RequiresApproval, so apply leaves the approval sentence
    // in place.
    item.afterRegister = Autostart::Status::RequiresApproval;
    LoginItemSettings settings(std::move(scripted), *defaults);
    settings.apply(true);
    ASSERT_EQ(settings.message(), approval);

    // refresh re-reads the status, and once the status is Enabled it drops the approval sentence
    // and the flag.
    item.state = Autostart::Status::Enabled; // the user approved
    settings.refresh();
    EXPECT_FALSE(settings.message());
    EXPECT_FALSE(settings.needsApproval());

    // Any other sentence stays until the next apply.
    item.state = Autostart::Status::NotRegistered;
    // Registration now fails, which gives the update-failure sentence; refresh must leave that one
    // in place.
    item.registerWorks = false;
    settings.apply(true);
    ASSERT_EQ(settings.message(), couldNotUpdate);
    settings.refresh();
    EXPECT_EQ(settings.message(), couldNotUpdate);
}

} // namespace
