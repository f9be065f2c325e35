/*
 * Tests the autostart entry inside a temporary folder. Registering writes a desktop entry at the
 * given path, creating its folder if needed; unregistering removes it; status reads the file back.
 * A missing file, or one whose main [Desktop Entry] group sets Hidden=true, counts as not
 * registered. The Exec line quotes the executable path, and a write or remove failure must return
 * false with a message.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AutostartTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The autostart subfolder is not created by the fixture, so a fresh test starts with neither
    // the folder nor the entry.
    QString path() const { return dir.path() + "/autostart/tillory.desktop"; }

    void writeEntry(const QByteArray& text)
    {
        // QFile does not create parent folders, so the folder is made first.
        QDir().mkpath(dir.path() + "/autostart");
        QFile file(path());
        // ASSERT in a void helper only leaves the helper; the test itself carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray readEntry()
    {
        QFile file(path());
        // A missing or unreadable file reads as empty rather than failing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(AutostartTest, RegisterUnregisterRoundTrip)
{
    Autostart item(path(), "/opt/tillory/bin/tillory");
    EXPECT_EQ(item.status(), Autostart::Status::NotRegistered);

    QString error;
    ASSERT_TRUE(item.registerItem(&error)) << error.toStdString(); // creates the folder too
    EXPECT_EQ(item.status(), Autostart::Status::Enabled);
    const QByteArray text = readEntry();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/tillory/bin/tillory\"\n"));

    ASSERT_TRUE(item.unregisterItem(&error));
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(item.status(), Autostart::Status::NotRegistered);
    // Unregistering is idempotent: the second call finds nothing and still succeeds.
    EXPECT_TRUE(item.unregisterItem(&error)) << "removing a missing entry is fine";
}

TEST_F(AutostartTest, HiddenEntryCountsAsDisabledAndRegisteringReplacesIt)
{
    writeEntry("[Desktop Entry]\nType=Application\nExec=tillory\nHidden=true\n");
    Autostart item(path(), "/usr/bin/tillory");
    EXPECT_EQ(item.status(), Autostart::Status::NotRegistered);

    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), Autostart::Status::Enabled);
    // Registering rewrites the whole file instead of editing the existing one, so the Hidden key
    // disappears.
    EXPECT_FALSE(readEntry().contains("Hidden"));
}

TEST_F(AutostartTest, OnlyTheMainGroupsHiddenTrueDisables)
{
    struct Case {
        const char* text;
        Autostart::Status expected;
    };
    // Spaces around = still count. Hidden in another group, or in a comment line, is ignored. An
    // existing empty file counts as enabled, because only a missing file means not registered.
    const Case cases[] = {
        { "[Desktop Entry]\nHidden=false\n", Autostart::Status::Enabled },
        { "[Desktop Entry]\nHidden = true\n", Autostart::Status::NotRegistered },
        { "[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", Autostart::Status::Enabled },
        { "# Hidden=true\n[Desktop Entry]\nExec=x\n", Autostart::Status::Enabled },
        { "", Autostart::Status::Enabled },
    };
    Autostart item(path(), "/usr/bin/tillory");
    // One item is reused across cases; status rereads the file each time, and WriteOnly truncates
    // the previous case's text.
    for (const Case& c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(item.status(), c.expected) << c.text;
    }
}

TEST_F(AutostartTest, ExecQuotesEveryCharacterThatCouldChangeTheCommand)
{
    const QByteArray text = Autostart::desktopEntry("/home/a b/$x `y` \"q\" 100%\\z/tillory");
    // In the file, $, ` and " each gain two backslashes, a backslash becomes four, and % doubles
    // to %%. Spaces are left as they are inside the quotes.
    EXPECT_TRUE(text.contains("\nExec=\"/home/a b/\\\\$x \\\\`y\\\\` \\\\\"q\\\\\" 100%%\\\\\\\\z/tillory\"\n"))
        << text.toStdString();
}

TEST_F(AutostartTest, FailuresAreReported)
{
    // A folder where the entry must go: writing and removing both fail, even as root.
    QDir().mkpath(path() + "/inside");
    Autostart item(path(), "/usr/bin/tillory");
    EXPECT_EQ(item.status(), Autostart::Status::NotRegistered);
    QString error;
    EXPECT_FALSE(item.registerItem(&error));
    EXPECT_FALSE(error.isEmpty());

    // A file where the autostart folder must go.
    QTemporaryDir other;
    // A plain file named autostart blocks creation of the folder the entry needs.
    QFile blocker(other.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Autostart blocked(other.path() + "/autostart/tillory.desktop", "/usr/bin/tillory");
    error.clear();
    EXPECT_FALSE(blocked.registerItem(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
