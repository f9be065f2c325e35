#pragma once

#include "ledger/HistoryRecords.h"

#include <QByteArray>
#include <QString>

#include <QDeadlineTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QIODevice;

class Defaults;
class DodoError;

// Keeps the history document in a folder: "history.json", its backup
// "history.backup.json" (the main file's bytes before the last save) and
// "history.corrupt-<UUID>.json" copies of damaged files that were replaced.
// A damaged file never loses a sale silently, and a file of a newer format is
// never written over. Every failure throws DodoError with a user-facing sentence.
class HistoryStorage {
public:
    struct LoadResult {
        HistorySnapshot snapshot;
        std::optional<QString> notice; // only after a restore from the backup
        // The sales as the main file held them, when they were read from it.
        HistorySnapshot::Decoding::SalesAsRead salesAsRead;
    };

    static inline const QString mainFileName = QStringLiteral("history.json");
    static inline const QString backupFileName = QStringLiteral("history.backup.json");
    static inline const QString corruptPrefix = QStringLiteral("history.corrupt-");
    // Legacy store of an earlier release, read once by the migration.
    static inline const QString legacySalesKey = QStringLiteral("salesHistory");
    static inline const QString legacyDeliveredKey = QStringLiteral("deliveredMilestones");

    static QString unsupportedVersionMessage();
    static QString restoredNotice();

    // Touches nothing on disk.
    explicit HistoryStorage(QString directory);

    const QString& directory() const { return directory_; }
    QString mainFilePath() const;
    QString backupFilePath() const;

    // Reads and decodes one history file; refuses versions other than 1 and 2.
    HistorySnapshot read(const QString& path) const;

    // Saves the document: checks that the current main file is readable and of a
    // known version, copies it to the backup, then writes the new one.
    void save(const HistorySnapshot& snapshot);
    // The same from records that are already encoded (cheap for large histories).
    void save(const EncodedHistory& history);

    // Loads the history: migrates the legacy defaults keys on first start,
    // restores from the backup when the main file is damaged.
    LoadResult load(const Defaults& defaults);

    // The same load in steps: the main file is decoded a slice at a time (see
    // HistorySnapshot::Decoding); a migration or a restore from the backup
    // happens within one step. The storage and the defaults outlive it.
    class Loading {
    public:
        Loading(HistoryStorage& storage, const Defaults& defaults);
        ~Loading();
        // True once the load is over. Throws what load() throws; it is over then.
        bool continueUntil(const QDeadlineTimer& deadline);
        // What loaded, once continueUntil has returned true.
        LoadResult take();

    private:
        // Reads on in the main file, a few megabytes a step; true at its end.
        bool readUntil(const QDeadlineTimer& deadline);

        HistoryStorage& storage_;
        const Defaults& defaults_;
        bool started_ = false;
        std::optional<std::array<std::int64_t, 6>> before_;
        std::unique_ptr<QFile> file_;
        QByteArray bytes_;
        std::unique_ptr<HistorySnapshot::Decoding> decoding_;
        std::optional<LoadResult> result_;
    };

private:
    LoadResult migrateLegacy(const Defaults& defaults);
    // After the main file failed to load with `failure`: its copy is kept aside
    // and the backup takes its place, unless it is of a newer format.
    LoadResult restoreFromBackup(const DodoError& failure);

    using Writer = std::function<bool(QIODevice&)>;
    void saveDocument(const Writer& write, std::int64_t version);

    QString directory_;
    // File-system stamp (device, inode, size, change times) of the main file as
    // this object last wrote or fully decoded it. While the file still carries
    // it, a save neither reads nor decodes the file again.
    std::optional<std::array<std::int64_t, 6>> knownGood_;
};
