#include "net/KeychainCredentials.h"

#include "core/DodoError.h"

#include "AwaitTask.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Runs against the Secret Service of the test session (scripts/test-session.sh
// starts an unlocked gnome-keyring in a private D-Bus session).
class KeychainCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run through scripts/test-session.sh";
    }

    // Identifiers unique to this run, so nothing stored earlier can interfere.
    QString freshID() const { return QStringLiteral("conn-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

    std::optional<QString> read(KeychainCredentials& store, const QString& id) { return awaitTask(store.read(id)); }
};

TEST_F(KeychainCredentialsTest, SaveReadReplaceAndRemove)
{
    KeychainCredentials store(QStringLiteral("Coinpost.Stripe"));
    const QString id = freshID();
    EXPECT_EQ(read(store, id), std::nullopt);

    awaitTask(store.save(QStringLiteral("rk_test_first"), id));
    EXPECT_EQ(read(store, id), u"rk_test_first");
    // The item is the Secret Service's own: another client finds it by service and account.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 { QStringLiteral("lookup"), QStringLiteral("server"), store.service(), QStringLiteral("user"), id });
    ASSERT_TRUE(lookup.waitForFinished(30'000));
    EXPECT_EQ(lookup.readAllStandardOutput(), "rk_test_first");

    awaitTask(store.save(QStringLiteral("rk_test_second"), id));
    EXPECT_EQ(read(store, id), u"rk_test_second");

    awaitTask(store.remove(id));
    EXPECT_EQ(read(store, id), std::nullopt);
    // Removing what is not there is done, not a failure.
    EXPECT_NO_THROW(awaitTask(store.remove(id)));
    EXPECT_NO_THROW(awaitTask(store.remove(freshID())));
}

TEST_F(KeychainCredentialsTest, ServicesKeepSeparateItemsAndTextRoundTrips)
{
    KeychainCredentials dodo(QStringLiteral("Coinpost.DodoPayments"));
    KeychainCredentials polar(QStringLiteral("Tillory.Polar"));
    const QString id = freshID();
    const QString secret = QStringLiteral("pölar_tøken_✓ 日本 \"quoted\"");

    awaitTask(dodo.save(QStringLiteral("dodo-key"), id));
    awaitTask(polar.save(secret, id));
    EXPECT_EQ(read(dodo, id), u"dodo-key");
    EXPECT_EQ(read(polar, id), secret);

    awaitTask(dodo.remove(id));
    EXPECT_EQ(read(dodo, id), std::nullopt);
    EXPECT_EQ(read(polar, id), secret);
    awaitTask(polar.remove(id));
}

TEST_F(KeychainCredentialsTest, SeveralOperationsInFlightAtOnce)
{
    KeychainCredentials store(QStringLiteral("Coinpost.Stripe"));
    const QString a = freshID(), b = freshID();
    auto saveA = store.save(QStringLiteral("A"), a);
    auto saveB = store.save(QStringLiteral("B"), b);
    awaitTask(std::move(saveA));
    awaitTask(std::move(saveB));
    auto readA = store.read(a);
    auto readB = store.read(b);
    EXPECT_EQ(awaitTask(std::move(readB)), u"B");
    EXPECT_EQ(awaitTask(std::move(readA)), u"A");
    awaitTask(store.remove(a));
    awaitTask(store.remove(b));
}

// Without a reachable session bus there is no keyring: reading gives nothing,
// saving and removing fail with their sentences, and nothing is written to a
// plain file instead.
TEST(KeychainCredentialsUnavailable, MissingKeyringIsReportedAndNothingFallsBackToAFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/tillory-bus"));
    environment.remove(QStringLiteral("DISPLAY")); // no X11 autolaunch of a bus
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(KEYRING_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60'000)) << "the probe did not finish";
    EXPECT_EQ(probe.exitCode(), 0);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(output,
              u"save: The system keyring is unavailable.\n"
              u"read: absent\n"
              u"remove: The connection could not be removed from the system keyring.\n")
        << qPrintable(QString::fromUtf8(probe.readAllStandardError()));
    // A plain-text fallback would have left a settings file behind.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << qPrintable(files.hasNext() ? files.next() : QString());
}

} // namespace
