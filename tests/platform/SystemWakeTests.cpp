#include "platform/SystemWake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A stand-in logind on the private session bus of the test session.
TEST(SystemWakeTest, WakesOnPrepareForSleepFalseOnly)
{
    QDBusConnection listener = QDBusConnection::sessionBus();
    if (!listener.isConnected())
        GTEST_SKIP() << "no session bus (run through scripts/test-session.sh)";
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-logind");
    ASSERT_TRUE(fake.isConnected());
    // Tests run as parallel processes on one bus: wait while another holds the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.registerService("org.freedesktop.login1"); }, 30000));

    SystemWake wake(listener);
    ASSERT_TRUE(wake.isListening());
    QSignalSpy spy(&wake, &SystemWake::woke);

    auto send = [&](bool starting) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        signal << starting;
        ASSERT_TRUE(fake.send(signal));
    };
    send(true);
    send(false);
    ASSERT_TRUE(spy.wait(5000));
    QTest::qWait(100); // let a wrongly delivered second signal arrive too
    EXPECT_EQ(spy.count(), 1);

    fake.unregisterService("org.freedesktop.login1");
    QDBusConnection::disconnectFromBus("fake-logind");
}

TEST(SystemWakeTest, NoBusMeansNoListening)
{
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus");
    SystemWake wake(none);
    EXPECT_FALSE(wake.isListening());
    QDBusConnection::disconnectFromBus("no-bus");
}

} // namespace
