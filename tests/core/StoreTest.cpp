/*
 * Tests the settings store and the file helpers through their public calls. A store answers reads
 * from its own file first and falls back to process-wide registered defaults. Text, flags and raw
 * bytes stay apart across a reopen, and each named suite gets its own file. Writes must replace a
 * file whole inside a folder closed to group and others, and a missing file reads as absent rather
 * than as an error.
 */
#include "core/Defaults.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Defaults, StoredValueWinsOverRegisteredOne)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("prefs.conf"));
    // Registration is static and runs after the store was built, so the reads below show that
    // defaults are looked up at read time rather than copied in when the store is constructed.
    Defaults::registerDefaults({ { "coreTest.limit", 5 }, { "coreTest.flag", true } });

    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_TRUE(store.contains("coreTest.limit"));
    // contains also counts registered defaults, while isStored only counts values held in the
    // file.
    EXPECT_FALSE(store.isStored("coreTest.limit"));

    store.set("coreTest.limit", 9);
    store.set("coreTest.flag", false);
    EXPECT_EQ(store.integer("coreTest.limit"), 9);
    EXPECT_FALSE(store.boolean("coreTest.flag"));
    EXPECT_EQ(Defaults::registeredValue("coreTest.limit").toInt(), 5) << "registration is never written";

    store.remove("coreTest.limit");
    // Removing the stored 9 makes the registered 5 visible again.
    EXPECT_EQ(store.integer("coreTest.limit"), 5);
    EXPECT_FALSE(store.contains("coreTest.unknown"));
    // An unknown key reads as 0 for integers and as an empty optional for strings.
    EXPECT_EQ(store.integer("coreTest.unknown"), 0);
    EXPECT_FALSE(store.string("coreTest.unknown").has_value());
}

TEST(Defaults, ValuesSurviveAReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.conf");
    // The length 20 is given explicitly because the literal holds a NUL after the newline; without
    // it the array would stop at 13 bytes.
    const QByteArray data("[{\"id\":\"a\"}]\n\0binary", 20);
    {
        // The inner scope destroys this store before the second one opens the same path, so every
        // read below has to come from the file.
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
        // The true argument makes a throw-away suite; sync puts its file on disk so the existence
        // check has something to find.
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
    // A shorter second write exposes an in-place overwrite, which would leave "secondversion,
    // longer" rather than "second".
    ASSERT_TRUE(Paths::writeAtomically(path, "second", &error)) << error.toStdString();
    EXPECT_EQ(Paths::readFile(path), QByteArray("second"));
    // Group read, other read and other execute must all be clear on the folder the write created.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "history.json" }) << "no leftovers";

    EXPECT_FALSE(Paths::readFile(folder + "/missing.json", &error).has_value());
    EXPECT_TRUE(error.isEmpty()) << "missing is not an error";

    // A path whose folder is a file fails cleanly.
    ASSERT_TRUE(Paths::writeAtomically(dir.filePath("plain"), "x"));
    // plain is an ordinary file, so no folder can be created under it.
    EXPECT_FALSE(Paths::writeAtomically(dir.filePath("plain/inside.json"), "y", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Paths, DataFolderIsUnderXdgDataHome)
{
    EXPECT_TRUE(Paths::dataFolder().endsWith("/Coinpost"));
    EXPECT_TRUE(Paths::dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}
