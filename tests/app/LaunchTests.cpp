#include "app/Application.h"
#include "app/LaunchRules.h"
#include "app/SingleInstance.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QFile>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A launch outside a desktop session: no XDG_RUNTIME_DIR, and a temp folder of
// the test's own standing in for the shared /tmp.
class NoRuntimeFolder {
public:
    NoRuntimeFolder()
        : hadRuntime_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        , runtime_(qgetenv("XDG_RUNTIME_DIR"))
        , hadTemp_(qEnvironmentVariableIsSet("TMPDIR"))
        , temp_(qgetenv("TMPDIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
    }
    ~NoRuntimeFolder()
    {
        restore("XDG_RUNTIME_DIR", hadRuntime_, runtime_);
        restore("TMPDIR", hadTemp_, temp_);
    }

    QTemporaryDir shared;
    // Where this user's socket folder belongs, and where the socket used to be.
    QString privateFolder() const { return shared.filePath(QStringLiteral("tillory-%1").arg(::getuid())); }
    QString oldSocket() const { return shared.filePath(QStringLiteral("tillory-%1.sock").arg(::getuid())); }

private:
    static void restore(const char* name, bool had, const QByteArray& value)
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    bool hadRuntime_;
    QByteArray runtime_;
    bool hadTemp_;
    QByteArray temp_;
};

// A socket someone else put where a launch might look; counts who calls.
struct PlantedSocket {
    explicit PlantedSocket(const QString& path)
    {
        EXPECT_TRUE(server.listen(path)) << path.toStdString();
        server.setMaxPendingConnections(100);
    }
    int callers()
    {
        QTest::qWait(50);
        int count = 0;
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            ++count;
            delete socket;
        }
        return count;
    }
    QLocalServer server;
};

} // namespace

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

// Without a runtime folder the socket's folder is the user's own: whoever holds
// the old name in the shared temp folder neither stops the first launch nor
// lets a second one run beside it.
TEST(SingleInstance, WithoutARuntimeFolderTwoLaunchesStillMakeOne)
{
    NoRuntimeFolder session;
    PlantedSocket foreign(session.oldSocket());

    SingleInstance first;
    EXPECT_EQ(first.claim(), SingleInstance::Claim::runHere);
    EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    SingleInstance second;
    EXPECT_EQ(second.claim(), SingleInstance::Claim::alreadyRunning);
    EXPECT_TRUE(reopened.wait(2000));
    EXPECT_EQ(foreign.callers(), 0);

    // The folder is made private: a real folder of this user, closed to others.
    EXPECT_EQ(QFileInfo(first.socketPath()).path(), session.privateFolder());
    struct stat status { };
    ASSERT_EQ(::lstat(QFile::encodeName(session.privateFolder()).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::getuid());
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// A folder planted under the socket folder's name, or one made loose later, is
// never used: the launch is refused with the reason, and whatever listens in it
// is not asked.
TEST(SingleInstance, APlantedSocketFolderIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& elsewhere)> plant;
        const char* reason;
    };
    const auto folderWithMode = [](mode_t mode) {
        return [mode](const QString& folder, const QString&) {
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        };
    };
    const Case cases[] = {
        { "open to everyone", folderWithMode(0777), "Other users can open" },
        { "readable by others", folderWithMode(0755), "Other users can open" },
        { "enterable by the group", folderWithMode(0710), "Other users can open" },
        { "a link to a private folder",
          [](const QString& folder, const QString& elsewhere) {
              ASSERT_TRUE(QDir().mkdir(elsewhere));
              ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
              ASSERT_TRUE(QFile::link(elsewhere, folder));
          },
          "is a link" },
        { "a plain file",
          [](const QString& folder, const QString&) {
              QFile file(folder);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
          },
          "is not a folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoRuntimeFolder session;
        const QString elsewhere = session.shared.filePath(QStringLiteral("elsewhere"));
        c.plant(session.privateFolder(), elsewhere);
        // Whoever planted it listens where the socket would go.
        std::unique_ptr<PlantedSocket> foreign;
        if (QFileInfo(session.privateFolder()).isDir())
            foreign = std::make_unique<PlantedSocket>(session.privateFolder() + QStringLiteral("/tillory.sock"));

        SingleInstance launch;
        EXPECT_EQ(launch.claim(), SingleInstance::Claim::refused);
        EXPECT_TRUE(launch.problem().contains(session.privateFolder())) << launch.problem().toStdString();
        EXPECT_TRUE(launch.problem().contains(QString::fromLatin1(c.reason))) << launch.problem().toStdString();
        if (foreign) {
            EXPECT_EQ(foreign->callers(), 0);
        }
    }
}

TEST(SingleInstance, AFolderOfAnotherUserIsRefused)
{
    NoRuntimeFolder session;
    const QString folder = session.privateFolder();
    ASSERT_TRUE(SingleInstance::privateFolderProblem(folder, ::getuid()).isEmpty());
    // The same private folder, judged for someone else.
    EXPECT_TRUE(SingleInstance::privateFolderProblem(folder, ::getuid() + 1).contains(QStringLiteral("another user")));

    // Root can hand the folder to another user for real.
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
        SingleInstance launch;
        EXPECT_EQ(launch.claim(), SingleInstance::Claim::refused);
        EXPECT_TRUE(launch.problem().contains(QStringLiteral("another user"))) << launch.problem().toStdString();
    }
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
