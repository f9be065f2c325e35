/*
 * Tests HistoryStorage, which keeps the sales history as history.json with history.backup.json
 * beside it in a private folder. Loading covers a first start, a one-time move of legacy Defaults
 * values into the file, and restoring a damaged main file from the backup while keeping a
 * history.corrupt-<UUID>.json copy. It also covers refusing, without writing, files it cannot read
 * or that carry a newer version. Each save moves the previous main file to the backup and must
 * keep working after a save was cut short. Tests that need a storage without earlier load state
 * construct a new one on the same folder.
 */
#include "LedgerTestSupport.h"

#include "core/Defaults.h"
#include "core/DodoError.h"
#include "ledger/HistoryStorage.h"

#include "InterruptedWrite.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ledgertest;

namespace {

// Every sale shares one date, customer and country, so tests tell sales apart only by the external
// key and the amount, which is 10 unless given.
RecordedSale sale(const char* key, const char* amount = "10")
{
    RecordedSale s;
    s.date = utc(2026, 3, 1, 9);
    s.amount = dec(amount);
    s.customer = QStringLiteral("c@example.com");
    s.country = QStringLiteral("DE");
    s.externalID = QString::fromLatin1(key);
    return s;
}

// Both paths lie in one folder, so equal inode numbers mean two names of one file; a failed stat
// on either side gives false.
bool sameFile(const QString& a, const QString& b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_ino == second.st_ino;
}

// Members are initialised in declaration order, which this relies on: folder is built from temp,
// and storage from folder. The history folder itself is not created here; storage or put creates
// it.
class HistoryStorageTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString folder = temp.filePath("Coinpost");
    // The defaults file sits in temp outside the history folder, so tests that delete that folder
    // keep it.
    std::unique_ptr<Defaults> defaults = std::make_unique<Defaults>(temp.filePath("defaults.conf"));
    HistoryStorage storage { folder };

    QString path(const QString& name) const { return QDir(folder).filePath(name); }
    QString mainPath() const { return path("history.json"); }
    QString backupPath() const { return path("history.backup.json"); }

    QByteArray contents(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(folder);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList corruptCopies() const { return QDir(folder).entryList({ "history.corrupt-*.json" }, QDir::Files); }
    QByteArray document(std::vector<RecordedSale> sales, int version = 2)
    {
        HistorySnapshot snapshot;
        snapshot.version = version;
        snapshot.sales = std::move(sales);
        return snapshot.encode();
    }
    // Only DodoError is caught; any other exception escapes and fails the test, and a normal
    // return yields the sentinel text the tests compare against.
    static std::string messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const DodoError& error) {
            return error.message().toStdString();
        }
        return "(nothing thrown)";
    }
};

const std::string unsupported = "Unsupported history version. Update Tillory before continuing.";

} // namespace

TEST_F(HistoryStorageTest, FirstStartCreatesBothFilesWithAnEmptyDocument)
{
    const HistoryStorage::LoadResult result = storage.load(*defaults);
    EXPECT_FALSE(result.notice.has_value());
    EXPECT_EQ(result.snapshot.version, 2);
    const QByteArray empty
        = "{\"version\":2,\"sales\":[],\"delivered\":[],\"refunds\":[],\"subscriptionCollections\":[]}";
    EXPECT_EQ(contents(mainPath()), empty);
    EXPECT_EQ(contents(backupPath()), empty);
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(HistoryStorageTest, MigratesLegacyDefaultsOnce)
{
    // The legacy value is a JSON array built by joining each sale's own encoded JSON document with
    // commas.
    const QByteArray legacy = "[" + sale("stripe:live:ch_1").toJson().toJson() + ","
        + sale("dodo:live:p_2").toJson().toJson() + "]";
    defaults->setData("salesHistory", legacy);
    defaults->set("deliveredMilestones", QStringList { "first-sale", "10-sales" });

    const HistoryStorage::LoadResult first = storage.load(*defaults);
    EXPECT_FALSE(first.notice.has_value());
    ASSERT_EQ(first.snapshot.sales.size(), 2u);
    EXPECT_EQ(first.snapshot.sales[1].externalID, "dodo:live:p_2");
    EXPECT_EQ(first.snapshot.delivered, (std::set<QString> { "first-sale", "10-sales" }));
    EXPECT_EQ(HistorySnapshot::decode(contents(mainPath())).sales.size(), 2u);
    EXPECT_EQ(contents(backupPath()), contents(mainPath()));
    // Migration leaves both legacy keys stored; only the presence of the history file stops them
    // being read again.
    EXPECT_TRUE(defaults->isStored("salesHistory"));
    EXPECT_TRUE(defaults->isStored("deliveredMilestones"));

    // With a file in place the legacy value is not read again.
    defaults->setData("salesHistory", "[]");
    // A new storage on the same folder, with the legacy value now an empty list, still loads the
    // two migrated sales, so the file wins over Defaults.
    HistoryStorage again(folder);
    EXPECT_EQ(again.load(*defaults).snapshot.sales.size(), 2u);
}

TEST_F(HistoryStorageTest, UnreadableLegacyHistoryCreatesNoFile)
{
    defaults->setData("salesHistory", "{\"not\":\"a list\"}");
    EXPECT_NE(messageOf([&] { storage.load(*defaults); }), "(nothing thrown)");
    EXPECT_FALSE(QFile::exists(mainPath()));
    EXPECT_FALSE(QFile::exists(backupPath()));
}

TEST_F(HistoryStorageTest, DamagedMainFileIsPreservedAndRestoredFromBackup)
{
    const QByteArray good = document({ sale("a") });
    // The first 60 bytes of a two-sale document end mid-JSON, so the main file no longer decodes.
    const QByteArray damaged = document({ sale("a"), sale("b") }).left(60);
    put(backupPath(), good);
    put(mainPath(), damaged);

    const HistoryStorage::LoadResult result = storage.load(*defaults);
    EXPECT_EQ(result.notice, HistoryStorage::restoredNotice());
    EXPECT_EQ(result.notice->toStdString(),
              "History was restored from its backup. Any damaged file was preserved in "
              "the history folder. The most recent sale may need to be imported again.");
    ASSERT_EQ(result.snapshot.sales.size(), 1u);
    const QStringList copies = corruptCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^history\\.corrupt-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$")
            .match(copies[0])
            .hasMatch())
        << copies[0].toStdString();
    EXPECT_EQ(contents(path(copies[0])), damaged);
    EXPECT_EQ(contents(mainPath()), good);
    EXPECT_EQ(contents(backupPath()), good);

    // A later load finds an intact main file, so it gives no notice and adds no second corrupt
    // copy.
    HistoryStorage later(folder);
    EXPECT_FALSE(later.load(*defaults).notice.has_value());
    EXPECT_EQ(corruptCopies().size(), 1);
}

TEST_F(HistoryStorageTest, RestoresFromBackupInOtherDamagedCases)
{
    const QByteArray good = document({ sale("a") });
    // JSON with the wrong shape, such as a missing sales list or a version given as text or as a
    // fraction, counts as damage just like bytes that are not JSON. A missing main file is
    // restored too, but leaves no copy since there is nothing to keep.
    const struct {
        const char* name;
        std::optional<QByteArray> main;
        bool preserved;
    } cases[] = {
        { "version 2 without sales", QByteArray("{\"version\":2,\"delivered\":[]}"), true },
        { "not JSON", QByteArray("garbage"), true },
        { "version as text", QByteArray("{\"version\":\"3\",\"sales\":[]}"), true },
        { "version not whole", QByteArray("{\"version\":2.5,\"sales\":[],\"delivered\":[]}"), true },
        { "only the backup", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since temp and its files last for the whole loop.
        QDir(folder).removeRecursively();
        put(backupPath(), good);
        if (c.main)
            put(mainPath(), *c.main);
        HistoryStorage fresh(folder);
        const HistoryStorage::LoadResult result = fresh.load(*defaults);
        EXPECT_TRUE(result.notice.has_value());
        EXPECT_EQ(contents(mainPath()), good);
        EXPECT_EQ(corruptCopies().size(), c.preserved ? 1 : 0);
    }
}

TEST_F(HistoryStorageTest, DamagedMainAndBackupFailWithoutWriting)
{
    // With the main file damaged, a backup that is absent or itself cut off mid-JSON leaves
    // nothing to restore from.
    const struct {
        const char* name;
        std::optional<QByteArray> backup;
    } cases[] = { { "no backup", std::nullopt }, { "damaged backup", QByteArray("{\"version\":2,") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        put(mainPath(), "{\"vers");
        if (c.backup)
            put(backupPath(), *c.backup);
        HistoryStorage fresh(folder);
        // The load throws and writes nothing: the damaged main stays as it was, no backup appears
        // and no corrupt copy is made.
        EXPECT_NE(messageOf([&] { fresh.load(*defaults); }), "(nothing thrown)");
        EXPECT_EQ(contents(mainPath()), "{\"vers");
        EXPECT_EQ(QFile::exists(backupPath()), c.backup.has_value());
        EXPECT_TRUE(corruptCopies().isEmpty());
        // A save over the damaged file is refused too.
        EXPECT_NE(messageOf([&] { fresh.save(HistorySnapshot()); }), "(nothing thrown)");
        // A save from the same storage after its load failed also throws before touching the main
        // file.
        EXPECT_EQ(contents(mainPath()), "{\"vers");
    }
}

TEST_F(HistoryStorageTest, NewerVersionIsNeverTouched)
{
    // The first newer document fails only on its version; the second also has a sales field of
    // another shape, so its load may fail with a different error, which is all the check below
    // asks.
    const QByteArray newer = "{\"version\":3,\"sales\":[],\"delivered\":[]}";
    const QByteArray newerUndecodable = "{\"version\":3,\"sales\":{\"shape\":\"new\"}}";
    for (const QByteArray& main : { newer, newerUndecodable }) {
        SCOPED_TRACE(main.constData());
        QDir(folder).removeRecursively();
        const QByteArray backup = document({ sale("a") });
        put(mainPath(), main);
        put(backupPath(), backup);
        HistoryStorage fresh(folder);
        const std::string loadError = messageOf([&] { fresh.load(*defaults); });
        if (main == newer)
            EXPECT_EQ(loadError, unsupported);
        else
            EXPECT_NE(loadError, "(nothing thrown)");
        // A save after the failed load refuses with the very message that load gave, and the
        // checks below show that neither file changed and no copy was made.
        EXPECT_EQ(messageOf([&] { fresh.save(HistorySnapshot()); }), main == newer ? unsupported : loadError);
        EXPECT_EQ(contents(mainPath()), main);
        EXPECT_EQ(contents(backupPath()), backup);
        EXPECT_TRUE(corruptCopies().isEmpty());
    }
    // A newer backup is refused as well.
    QDir(folder).removeRecursively();
    // With only a newer backup and no main file, the load is refused instead of restoring, and no
    // main file is created.
    put(backupPath(), newer);
    EXPECT_EQ(messageOf([&] { HistoryStorage(folder).load(*defaults); }), unsupported);
    EXPECT_FALSE(QFile::exists(mainPath()));
}

TEST_F(HistoryStorageTest, SaveKeepsThePreviousFileAsBackup)
{
    const QByteArray v1 = "{\"version\":1,\"sales\":[" + sale("a").toJson().toJson() + "],\"delivered\":[\"x\"]}";
    put(mainPath(), v1);
    const HistoryStorage::LoadResult loaded = storage.load(*defaults);
    EXPECT_EQ(loaded.snapshot.version, 1);
    EXPECT_FALSE(loaded.notice.has_value());

    HistorySnapshot next = loaded.snapshot;
    next.version = 2;
    next.sales.push_back(sale("b"));
    // The save writes the snapshot's encoding to the main file and moves the previous bytes, still
    // version 1, unchanged into the backup.
    storage.save(next);
    EXPECT_EQ(contents(backupPath()), v1);
    EXPECT_EQ(contents(mainPath()), next.encode());

    // Saving from already-encoded records writes the same bytes.
    const QByteArray previous = contents(mainPath());
    next.sales.push_back(sale("c", "0.10"));
    storage.save(EncodedHistory::from(next));
    EXPECT_EQ(contents(backupPath()), previous);
    EXPECT_EQ(contents(mainPath()), next.encode());
    // Another save moves the backup on and leaves nothing else behind.
    const QByteArray third = contents(mainPath());
    storage.save(HistorySnapshot());
    EXPECT_EQ(contents(backupPath()), third);
    // Hidden files are listed too, so a temporary file left behind by a save would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList { "history.backup.json", "history.json" }));
}

TEST_F(HistoryStorageTest, FolderAndFilesAreMadePrivate)
{
    // Left by an earlier release: an open folder and a world-readable file.
    put(mainPath(), document({ sale("a") }));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(mainPath()).constData(), 0644);
    // With a zero umask, new files and folders would get full default permissions, so the 0700 and
    // 0600 checked below must come from the storage itself. The old mask is restored right after
    // the save.
    const mode_t oldMask = ::umask(0);
    HistorySnapshot next = storage.load(*defaults).snapshot;
    next.sales.push_back(sale("b"));
    storage.save(next);
    ::umask(oldMask);
    const auto modeOf = [](const QString& file) {
        struct stat info { };
        ::stat(QFile::encodeName(file).constData(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(mainPath()), 0600u);
    EXPECT_EQ(modeOf(backupPath()), 0600u);
}

// A save killed after the backup became a second name of the main file and
// before the new main file landed: later saves still move the backup on, and
// what it left (its temporary file; also the link name of an earlier release)
// is gone after the next save. The user's own files beside the history stay,
// whatever their names.
TEST_F(HistoryStorageTest, SavesAfterInterruptedOnesLeaveOnlyTheUsersFiles)
{
    put(mainPath(), document({ sale("a") }));
    storage.load(*defaults);
    const HistorySnapshot unsaved { 2, { sale("a"), sale("unsaved") }, {}, {}, {} };
    ASSERT_TRUE(interruptedwrite::interrupt("history.json", [&] { storage.save(unsaved); }));
    ASSERT_TRUE(sameFile(mainPath(), backupPath()));
    // A leftover with a lower-case UUID after the link suffix, the form the next save is expected
    // to remove.
    put(path("history.backup.json.link-0f7c2a9e-5b1d-4c3e-9a8f-1234567890ab"), document({ sale("old") }));
    // These names lie close to the storage's own leftovers: an upper-case UUID, a prefix before
    // history, a plain or numeric suffix. They must survive every save, which shows cleanup
    // matches only the exact leftover form.
    const QStringList users = {
        "history.json.backup",
        "history.json.before",
        "history.backup.json.before",
        "history.json.Ab3xYz",
        "history.backup.json.link",
        "history.backup.json.link-1",
        "history.json.link-1",
        "history.backup.json.link-0F7C2A9E-5B1D-4C3E-9A8F-1234567890AB",
        "xhistory.backup.json.link-0f7c2a9e-5b1d-4c3e-9a8f-1234567890ab",
    };
    for (const QString& name : users)
        put(path(name), "the user's own");
    put(path("history.corrupt-6B1F0C1E-0000-4000-8000-000000000000.json"), "kept");
    QStringList kept = users
        + QStringList { "history.backup.json", "history.corrupt-6B1F0C1E-0000-4000-8000-000000000000.json",
                        "history.json" };
    kept.sort();
    // Beyond the kept names the folder holds two entries: the link leftover put above and the
    // temporary file the cut-off save left.
    ASSERT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), kept.size() + 2);

    // Three saves in turn, each starting from the main file as read from disk, check that rotation
    // and cleanup hold on every save, not just the first.
    for (const char* key : { "b", "c", "d" }) {
        const QByteArray before = contents(mainPath());
        HistorySnapshot next = storage.read(mainPath());
        next.sales.push_back(sale(key));
        storage.save(next);
        EXPECT_EQ(contents(backupPath()), before) << key;
        EXPECT_EQ(contents(mainPath()), next.encode()) << key;
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        // After each save exactly the kept names remain: both leftovers are gone and nothing new
        // was left.
        EXPECT_EQ(left.join(u' ').toStdString(), kept.join(u' ').toStdString()) << key;
        for (const QString& name : users)
            EXPECT_EQ(contents(path(name)), "the user's own") << name.toStdString();
    }
}

// A main file that grows while it is read a slice at a time (its writer was
// not done when the read began) is read to its new end.
TEST_F(HistoryStorageTest, AFileThatGrowsWhileReadInSlicesIsReadToItsEnd)
{
    const QByteArray whole = document({ sale("a"), sale("b") });
    // With an empty backup, a half file judged damaged would give a notice and no sales, which the
    // checks below rule out.
    put(backupPath(), document({}));
    put(mainPath(), whole.left(whole.size() / 2));
    HistoryStorage::Loading loading(storage, *defaults);
    // With a deadline already expired, continueUntil returns false: the load has not finished when
    // the rest of the file is appended.
    ASSERT_FALSE(loading.continueUntil(QDeadlineTimer(0)));
    {
        QFile file(mainPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(whole.mid(whole.size() / 2));
    }
    ASSERT_TRUE(loading.continueUntil(QDeadlineTimer(QDeadlineTimer::Forever)));
    const HistoryStorage::LoadResult result = loading.take();
    EXPECT_FALSE(result.notice.has_value());
    ASSERT_EQ(result.snapshot.sales.size(), 2u);
    EXPECT_EQ(result.snapshot.sales[1].externalID, QStringLiteral("b"));
}

TEST_F(HistoryStorageTest, FileDamagedBetweenSavesStillBlocksTheNextSave)
{
    // A good save does not stop the next one from checking the file on disk: cutting it to 40
    // bytes makes the next save refuse and leave the cut bytes alone.
    storage.load(*defaults);
    storage.save(HistorySnapshot { 2, { sale("a") }, {}, {}, {} });
    const QByteArray cut = contents(mainPath()).left(40);
    put(mainPath(), cut);
    EXPECT_NE(messageOf([&] {
                  storage.save(HistorySnapshot { 2, { sale("a"), sale("b") }, {}, {}, {} });
              }),
              "(nothing thrown)");
    EXPECT_EQ(contents(mainPath()), cut);
    // Replaced by a newer release's file between saves: refused as well.
    put(mainPath(), "{\"version\":3,\"sales\":[],\"delivered\":[]}");
    // A newer version found at save time gives the same unsupported sentence as at load time.
    EXPECT_EQ(messageOf([&] { storage.save(HistorySnapshot()); }), unsupported);
}

TEST_F(HistoryStorageTest, WriteFailuresReportASentenceAndKeepTheMainFile)
{
    put(backupPath(), document({}));
    put(mainPath(), document({ sale("a") }));
    storage.load(*defaults);
    // A folder where the backup should go makes its write fail, even for root.
    QFile::remove(backupPath());
    QDir().mkpath(backupPath());
    // The message names the backup file, and the main file keeps its bytes, so the failure stops
    // the save before the main file is replaced.
    EXPECT_EQ(messageOf([&] { storage.save(HistorySnapshot()); }),
              "The history file history.backup.json could not be written.");
    EXPECT_EQ(contents(mainPath()), document({ sale("a") }));

    // A file where the history folder should be.
    const QString blocked = temp.filePath("blocked");
    put(blocked, "x");
    // A storage whose folder path is an existing plain file cannot create its folder, and that
    // failure has its own sentence.
    HistoryStorage nowhere(blocked);
    EXPECT_EQ(messageOf([&] { nowhere.save(HistorySnapshot()); }), "The history folder could not be created.");
}

// Each file here is not JSON, though a parser once took it (raw control bytes
// in a sale's text): loading one used to count a sale that could not be printed
// and write the bytes back. It is damaged like any other: the backup is used.
TEST_F(HistoryStorageTest, FilesThatAreNotStrictJsonAreDamaged)
{
    const QDir refused(QStringLiteral(TILLORY_SOURCE_DIR "/tests/ledger/data/refused"));
    const QStringList names = refused.entryList({ "*.json" }, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    const QByteArray good = document({ sale("a") });
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray input = contents(refused.filePath(name));
        // Decoding alone already rejects each file with JsonError, before any storage is involved.
        EXPECT_THROW(HistorySnapshot::decode(input), JsonError);

        QDir(folder).removeRecursively();
        put(backupPath(), good);
        put(mainPath(), input);
        HistoryStorage fresh(folder);
        const HistoryStorage::LoadResult result = fresh.load(*defaults);
        EXPECT_EQ(result.notice, HistoryStorage::restoredNotice());
        ASSERT_EQ(result.snapshot.sales.size(), 1u);
        EXPECT_EQ(result.snapshot.sales[0].externalID, "a");
        EXPECT_EQ(contents(mainPath()), good);
        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        // The copy keeps the refused bytes exactly, so nothing is lost when the main file is
        // replaced by the backup.
        EXPECT_EQ(contents(path(copies[0])), input);
    }
}
