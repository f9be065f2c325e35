#include "core/Defaults.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Defaults, StoredValueWinsOverRegisteredOne)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.conf"));
    Defaults::registerDefaults({ { "coreTest.limit", 5 }, { "coreTest.flag", true } });

    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_TRUE(store.contains("coreTest.limit"));
    EXPECT_FALSE(store.isStored("coreTest.limit"));

    store.set("coreTest.limit", 9);
    store.set("coreTest.flag", false);
    EXPECT_EQ(store.integer("coreTest.limit"), 9);
    EXPECT_FALSE(store.boolean("coreTest.flag"));
    EXPECT_EQ(Defaults::registeredValue("coreTest.limit").toInt(), 5) << "registration is never written";

    store.remove("coreTest.limit");
    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_FALSE(store.contains("coreTest.unknown"));
    EXPECT_EQ(store.integer("coreTest.unknown"), 0);
    EXPECT_FALSE(store.string("coreTest.unknown").has_value());
}

TEST(Defaults, ValuesSurviveAReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.conf");
    const QByteArray data("[{\"id\":\"a\"}]\n\0binary", 20);
    {
        Defaults store(path);
        store.setData("connections", data);
        store.set("name", QStringLiteral("Zoë"));
        store.set("on", true);
    }
    Defaults again(path);
    EXPECT_EQ(again.data("connections"), data);
    EXPECT_FALSE(again.string("connections").has_value()) << "data is not text";
    EXPECT_EQ(again.string("name"), QStringLiteral("Zoë"));
    EXPECT_FALSE(again.data("name").has_value());
    EXPECT_TRUE(again.boolean("on"));
}

TEST(Defaults, SuitesAreSeparateFiles)
{
    auto a = Defaults::suite("Tillory.CoreTest.A");
    auto b = Defaults::suite("Tillory.CoreTest.B");
    a->set("key", "a");
    EXPECT_FALSE(b->isStored("key"));
    EXPECT_FALSE(Defaults::standard().isStored("key"));
    EXPECT_NE(a->filePath(), b->filePath());
    EXPECT_NE(a->filePath(), Defaults::standard().filePath());

    QString throwAwayPath;
    {
        auto scratch = Defaults::suite("Tillory.CoreTest.Scratch", true);
        scratch->set("key", "s");
        scratch->sync();
        throwAwayPath = scratch->filePath();
        EXPECT_TRUE(throwAwayPath.startsWith(Paths::tempFolder()));
        EXPECT_TRUE(QFile::exists(throwAwayPath));
    }
    EXPECT_FALSE(QFile::exists(throwAwayPath)) << "a throw-away suite removes its file";
}

TEST(Paths, WriteAtomicallyReplacesWholeFileAndMakesPrivateFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("nested/Coinpost");
    const QString path = folder + "/history.json";
    QString error;
    ASSERT_TRUE(Paths::writeAtomically(path, "first version, longer", &error)) << error.toStdString();
    ASSERT_TRUE(Paths::writeAtomically(path, "second", &error)) << error.toStdString();
    EXPECT_EQ(Paths::readFile(path), QByteArray("second"));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "history.json" }) << "no leftovers";

    EXPECT_FALSE(Paths::readFile(folder + "/missing.json", &error).has_value());
    EXPECT_TRUE(error.isEmpty()) << "missing is not an error";

    // A path whose folder is a file fails cleanly.
    ASSERT_TRUE(Paths::writeAtomically(dir.filePath("plain"), "x"));
    EXPECT_FALSE(Paths::writeAtomically(dir.filePath("plain/inside.json"), "y", &error));
    EXPECT_FALSE(error.isEmpty());
}

// Sales data stays the owner's: an existing open folder is closed, and files are
// 0600 whatever the umask or the mode of the file they replace.
TEST(Paths, PrivateFolderAndFilesWhateverExistedBefore)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Coinpost");
    ASSERT_TRUE(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString path = folder + "/history.json";
    const QString streamed = folder + "/queue.json";
    for (const QString& file : { path, streamed }) {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(path).constData(), 0666);
    const mode_t oldMask = ::umask(0);
    const auto modeOf = [](const QString& file) {
        struct stat info { };
        ::stat(QFile::encodeName(file).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_TRUE(Paths::ensurePrivateFolder(folder));
    EXPECT_TRUE(Paths::writeAtomically(path, "{}"));
    EXPECT_TRUE(Paths::writeAtomically(streamed, [](QIODevice& file) { return file.write("[]") == 2; }));
    EXPECT_TRUE(Paths::writeAtomically(folder + "/new.json", "{}"));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const QString& file : { path, streamed, folder + "/new.json" })
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(Paths::readFile(streamed), QByteArray("[]"));
}

// Only the temporary files a write of the file leaves ("<name>.XXXXXX", six ASCII
// letters or digits) go; names that nearly match, kept names and folders stay.
TEST(Paths, RemoveWriteLeftoversTakesOnlyTheWritesTemporaryFiles)
{
    QTemporaryDir dir;
    const QStringList removed = { "queue.json.Ab3xYz", "queue.json.000000", ".state.json.q9W2e1" };
    const QStringList kept = {
        "queue.json",
        "queue.json.backup",
        "queue.json.Ab3xY",
        "queue.json.Ab3xYz1",
        "queue.json.Ab3-Yz",
        "queue.json.Ab3 Yz",
        "queue.json.Ab3xY\u00e9",
        "queue.json..b3xYz",
        "queue.jsonXAb3xYz",
        "Queue.json.Ab3xYz",
        "QUEUE.JSON.Ab3xYz",
        "xqueue.json.Ab3xYz",
        "queue.json.Ab3xYz.json",
        "other.json.Ab3xYz",
        ".state.json",
        "queue.json.\uff21b3xYz",
    };
    for (const QString& name : removed + kept) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("queue.json.Dir123"));

    Paths::removeWriteLeftovers(dir.filePath("queue.json"), { "queue.json.backup" });
    Paths::removeWriteLeftovers(dir.filePath(".state.json"));

    QStringList expected = kept + QStringList { "queue.json.Dir123" };
    expected.sort();
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST(Paths, DataFolderIsUnderXdgDataHome)
{
    EXPECT_TRUE(Paths::dataFolder().endsWith("/Coinpost"));
    EXPECT_TRUE(Paths::dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}
