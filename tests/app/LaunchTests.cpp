#include "app/Application.h"
#include "app/LaunchRules.h"
#include "app/SingleInstance.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(LaunchRules, CheckModeByArgumentPrefix)
{
    struct Case {
        QStringList arguments;
        bool checkMode;
    };
    const Case cases[] = {
        { { "/usr/bin/tillory" }, false },
        { { "/usr/bin/tillory", "--settings" }, false },
        { { "/usr/bin/tillory", "--verify-payments" }, true },
        { { "/usr/bin/tillory", "--preview" }, true },
        { { "/usr/bin/tillory", "--previewing-anything" }, true },
        { { "/usr/bin/tillory", "--verifyx" }, true },
        { { "/usr/bin/tillory", "-verify-payments" }, false },
        { { "/usr/bin/tillory", "-preview" }, false },
        { { "/usr/bin/tillory", "x--verify" }, false },
        { { "--verify-installed/tillory" }, true }, // the program's own path counts too
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchRules::isCheckMode(c.arguments), c.checkMode) << c.arguments.join(' ').toStdString();
}

TEST(LaunchRules, PlaceholderNamesAreReplaced)
{
    QTemporaryDir folder;
    Defaults defaults(folder.filePath(QStringLiteral("names.conf")));
    const QString product = TilloryPreferences::productName;
    const QString project = TilloryPreferences::projectName;

    struct Case {
        std::optional<QString> product;
        std::optional<QString> expectedProduct;
        std::optional<QString> project;
        std::optional<QString> expectedProject;
    };
    const QString tillory = QStringLiteral("Tillory");
    const QString tilloryPro = QStringLiteral("Tillory Pro");
    const Case cases[] = {
        { QStringLiteral("Pro plan \u00B7 monthly"), tilloryPro, QStringLiteral("My SaaS"), tillory },
        { QStringLiteral("Pro plan \u00B7 Monthly"), QStringLiteral("Pro plan \u00B7 Monthly"),
          QStringLiteral("my saas"), QStringLiteral("my saas") },
        { QStringLiteral("Vantrel Pro"), tilloryPro, QStringLiteral("Coinpost"), tillory },
        { QStringLiteral("Coinpost Pro"), tilloryPro, QStringLiteral("tillory.app"), tillory },
        { QStringLiteral("Studio Pro"), QStringLiteral("Studio Pro"), QStringLiteral("Tiny Studio"),
          QStringLiteral("Tiny Studio") },
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { QString(), QString(), QString(), QString() },
    };
    for (const Case& c : cases) {
        defaults.remove(product);
        defaults.remove(project);
        if (c.product)
            defaults.set(product, *c.product);
        if (c.project)
            defaults.set(project, *c.project);
        LaunchRules::migratePlaceholderNames(defaults);
        EXPECT_EQ(defaults.isStored(product), c.expectedProduct.has_value());
        EXPECT_EQ(defaults.string(product), c.expectedProduct);
        EXPECT_EQ(defaults.isStored(project), c.expectedProject.has_value());
        EXPECT_EQ(defaults.string(project), c.expectedProject);
    }
}

TEST(SingleInstance, SecondLaunchAsksTheFirstToReopen)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tillory.sock"));
    SingleInstance first(path);
    SingleInstance second(path);
    EXPECT_FALSE(second.notifyRunning(200)); // nobody listens yet
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    EXPECT_TRUE(second.notifyRunning());
    EXPECT_TRUE(reopened.wait(2000));
    EXPECT_EQ(reopened.count(), 1);
    // Only the owner can reach the socket.
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

// A socket in a shared folder may be bound first by another user: whatever
// answers there for someone else never makes this launch end.
TEST(SingleInstance, AnotherUsersSocketIsNotObeyed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tillory.sock"));
    SingleInstance foreign(path); // seen from a user it does not belong to
    ASSERT_TRUE(foreign.listen());
    QSignalSpy reopened(&foreign, &SingleInstance::reopenRequested);

    SingleInstance launch(path, ::getuid() + 1);
    EXPECT_FALSE(launch.notifyRunning());
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 0);
}

TEST(SingleInstance, AnythingElseOnTheSocketIsIgnored)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tillory.sock"));
    SingleInstance instance(path);
    ASSERT_TRUE(instance.listen());
    QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);

    for (const QByteArray& message :
         { QByteArray("quit\n"), QByteArray("reopen --settings\n"), QByteArray(4096, 'x') }) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.waitForBytesWritten(1000);
        QTest::qWait(100);
    }
    EXPECT_EQ(reopened.count(), 0);
}

TEST(SingleInstance, SocketLeftByACrashIsTakenOver)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tillory.sock"));
    {
        // A plain file where the socket would be stands for a dead instance's leftover.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    ASSERT_TRUE(instance.listen());
    SingleInstance second(path);
    QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
    EXPECT_TRUE(second.notifyRunning());
    EXPECT_TRUE(reopened.wait(2000));
}

TEST(LaunchRules, TheApplicationIconIsTheProductsOwn)
{
    // Without the icon installed in a theme, the built-in copy: drawn, not blank.
    const QIcon icon = Application::icon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(opaque, image.width() * image.height() / 4);
}
