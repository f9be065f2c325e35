#pragma once

#include "ledger/HistoryRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

class Defaults;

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

private:
    void saveDocument(const QByteArray& document, std::int64_t version);
    void rememberGood(const QByteArray& bytes, std::int64_t version);
    bool isKnownGood(const QByteArray& bytes) const;

    QString directory_;
    // Fingerprint of the last main-file bytes this object wrote or fully decoded,
    // so a save need not decode an unchanged file again.
    std::optional<std::pair<qsizetype, size_t>> knownGood_;
};
