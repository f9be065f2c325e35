/*
 * Tests the settings store and the file helpers, with extra attention to permissions and to what a
 * write leaves behind. Stores read their own file before registered defaults, keep data and text
 * apart, and throw-away suites live in the temp folder and vanish with their object. Atomic writes
 * must replace the whole file or nothing, follow links, and produce 0600 files in 0700 folders
 * even when the umask is 0. Each permission test sets the umask to 0 and restores it afterwards.
 * The last Paths test sets up interrupted writes with the helper and then checks that cleanup
 * removes only those.
 */
#include "core/Defaults.h"
#include "core/Paths.h"

#include "InterruptedWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Defaults, StoredValueWinsOverRegisteredOne)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.conf"));
    // Registration runs after the store exists, which shows that defaults are consulted at read
    // time.
    Defaults::registerDefaults({ { "coreTest.limit", 5 }, { "coreTest.flag", true } });

    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_TRUE(store.contains("coreTest.limit"));
    // contains includes registered defaults, while isStored sees only the file.
    EXPECT_FALSE(store.isStored("coreTest.limit"));

    store.set("coreTest.limit", 9);
    store.set("coreTest.flag", false);
    EXPECT_EQ(store.integer("coreTest.limit"), 9);
    EXPECT_FALSE(store.boolean("coreTest.flag"));
    EXPECT_EQ(Defaults::registeredValue("coreTest.limit").toInt(), 5) << "registration is never written";

    store.remove("coreTest.limit");
    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_FALSE(store.contains("coreTest.unknown"));
    // A missing key reads as 0 for integers and as an empty optional for strings.
    EXPECT_EQ(store.integer("coreTest.unknown"), 0);
    EXPECT_FALSE(store.string("coreTest.unknown").has_value());
}

TEST(Defaults, ValuesSurviveAReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.conf");
    // The explicit 20 keeps the embedded NUL and the bytes after it; the literal alone would end
    // at 13 bytes.
    const QByteArray data("[{\"id\":\"a\"}]\n\0binary", 20);
    {
        // This store is destroyed before the reopen, so the checks read what reached the file.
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
        // sync forces the file onto disk so its location and existence can be checked before the
        // suite goes away.
        scratch->sync();
        throwAwayPath = scratch->filePath();
        EXPECT_TRUE(throwAwayPath.startsWith(Paths::tempFolder()));
        EXPECT_TRUE(QFile::exists(throwAwayPath));
    }
    EXPECT_FALSE(QFile::exists(throwAwayPath)) << "a throw-away suite removes its file";
}

// A throw-away store lives in the temp folder that every local user shares: its
// file is its owner's alone whatever the umask, from the first write on.
TEST(Defaults, ThrowAwaySuiteFileIsPrivateWhateverTheUmask)
{
    // A fresh UUID in the name keeps this run from reusing a file left by an earlier one.
    const QString name = "Tillory.CoreTest.Private." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // With umask 0, any permission left to the default would show up as group or other bits.
    const mode_t oldMask = ::umask(0);
    QString path;
    std::vector<unsigned> modes;
    {
        auto scratch = Defaults::suite(name, true);
        path = scratch->filePath();
        // Two writes check both the file's creation and a later replacement.
        for (const char* value : { "first", "second" }) {
            scratch->set("key", value);
            scratch->sync();
            struct stat status { };
            // Only the permission and special bits are kept; a failed stat records 0, which fails
            // the comparison.
            modes.push_back(::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0);
        }
    }
    ::umask(oldMask);
    EXPECT_EQ(modes, (std::vector<unsigned> { 0600u, 0600u }));
    EXPECT_FALSE(QFile::exists(path));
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

    // A write that fails leaves the file as it was and nothing beside it.
    EXPECT_FALSE(Paths::writeAtomically(
        path, [](QIODevice& file) { return file.write("partial") < 0; }, &error));
    EXPECT_EQ(Paths::readFile(path), QByteArray("second"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "history.json" });

    // A link is written through: the file it names gets the content.
    ASSERT_TRUE(QFile::link(path, folder + "/linked.json"));
    ASSERT_TRUE(Paths::writeAtomically(folder + "/linked.json", "third"));
    // The link itself survives and only its target is replaced.
    EXPECT_TRUE(QFileInfo(folder + "/linked.json").isSymLink());
    EXPECT_EQ(Paths::readFile(path), QByteArray("third"));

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
    // The callback form returns true only when both bytes are written.
    EXPECT_TRUE(Paths::writeAtomically(streamed, [](QIODevice& file) { return file.write("[]") == 2; }));
    EXPECT_TRUE(Paths::writeAtomically(folder + "/new.json", "{}"));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const QString& file : { path, streamed, folder + "/new.json" })
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(Paths::readFile(streamed), QByteArray("[]"));
}

// Only what interrupted writes of the file left goes; whatever else lies beside
// it stays, such as a user's own copy named like the file plus a suffix.
TEST(Paths, RemoveWriteLeftoversTakesOnlyInterruptedWrites)
{
    QTemporaryDir dir;
    const QString queue = dir.filePath("queue.json");
    const QString state = dir.filePath(".state.json");
    ASSERT_TRUE(Paths::writeAtomically(queue, "old"));
    for (const QString& path : { queue, queue, state })
        ASSERT_TRUE(
            interruptedwrite::interrupt(QFileInfo(path).fileName(), [&path] { Paths::writeAtomically(path, "new"); }));
    // These names differ from the leftovers only in case, in suffix or in the file they start
    // with, so cleanup must match exactly.
    QStringList kept = { "queue.json",        "queue.json.backup",  "queue.json.before",
                         "queue.json.Ab3xYz", "queue.json.000000",  "Queue.json.before",
                         "other.json.Ab3xYz", "queue.json.tillory", "queue.json.tillory-write-" };
    for (const QString& name : kept) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << name.toStdString();
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("queue.json.Dir123"));
    const auto entries = [&dir] {
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    // Checking the count first stops the test from passing with nothing to clean up.
    ASSERT_EQ(entries().size(), kept.size() + 4) << "three interrupted writes and a folder";

    Paths::removeWriteLeftovers(queue);
    Paths::removeWriteLeftovers(state);

    // A folder with a leftover-like name is not a write leftover, so it is expected to stay.
    kept << "queue.json.Dir123";
    kept.sort();
    // Joining the sorted names into one string makes a failure print both full listings.
    EXPECT_EQ(entries().join(u' ').toStdString(), kept.join(u' ').toStdString());
    // None of the interrupted writes replaced the file, so it still holds its first content.
    EXPECT_EQ(Paths::readFile(queue), QByteArray("old"));
}

TEST(Paths, DataFolderIsUnderXdgDataHome)
{
    EXPECT_TRUE(Paths::dataFolder().endsWith("/Coinpost"));
    EXPECT_TRUE(Paths::dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}
