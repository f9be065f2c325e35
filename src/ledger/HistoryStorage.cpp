#include "ledger/HistoryStorage.h"

#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSupported(std::int64_t version)
{
    return version == 1 || version == 2;
}

[[noreturn]] void failRead(const QString& path)
{
    throw DodoError(QStringLiteral("The history file %1 could not be read.").arg(QFileInfo(path).fileName()));
}

[[noreturn]] void failDecode(const QString& path)
{
    throw DodoError(
        QStringLiteral("The history file %1 is damaged and could not be read.").arg(QFileInfo(path).fileName()));
}

[[noreturn]] void failWrite(const QString& path)
{
    throw DodoError(QStringLiteral("The history file %1 could not be written.").arg(QFileInfo(path).fileName()));
}

QByteArray readBytes(const QString& path)
{
    std::optional<QByteArray> bytes = Paths::readFile(path);
    if (!bytes)
        failRead(path);
    return std::move(*bytes);
}

HistorySnapshot supported(HistorySnapshot snapshot)
{
    if (!isSupported(snapshot.version))
        throw DodoError(HistoryStorage::unsupportedVersionMessage());
    return snapshot;
}

HistorySnapshot decodeBytes(const QByteArray& bytes, const QString& path)
{
    HistorySnapshot snapshot;
    try {
        snapshot = HistorySnapshot::decode(bytes);
    } catch (const JsonError&) {
        failDecode(path);
    }
    return supported(std::move(snapshot));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    if (!Paths::writeAtomically(path, bytes))
        failWrite(path);
}

void writeFile(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    if (!Paths::writeAtomically(path, write))
        failWrite(path);
}

using Stamp = std::array<std::int64_t, 6>;

std::optional<Stamp> stampOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp { static_cast<std::int64_t>(info.st_dev),
                   static_cast<std::int64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
                   static_cast<std::int64_t>(info.st_nlink) };
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first { };
    struct stat second { };
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// Makes `backup` hold exactly the bytes of `main` without copying them: a new
// hard link to the main file, renamed over the backup. Every write of the main
// file replaces it by rename, so the linked content never changes afterwards.
bool linkAsBackup(const QString& main, const QString& backup)
{
    // A save that stopped before its new main file landed left both names on one
    // file: the backup already holds the main file's bytes. (A rename between two
    // names of one file would do nothing and leave its temporary name behind.)
    if (sameFile(main, backup))
        return true;
    const QByteArray temp = QFile::encodeName(Paths::temporaryPath(backup));
    if (::link(QFile::encodeName(main).constData(), temp.constData()) != 0)
        return false;
    Paths::writeReached(backup, Paths::WriteStep::written);
    const bool renamed = ::rename(temp.constData(), QFile::encodeName(backup).constData()) == 0;
    // Gone after a rename that moved it; removed here after any other outcome.
    ::unlink(temp.constData());
    if (renamed)
        Paths::writeReached(backup, Paths::WriteStep::landed);
    return renamed;
}

// Earlier releases linked the backup through "<backup name>.link-" and a new
// UUID in its lowercase form; only names of exactly that form are theirs.
bool isEarlierLinkName(const QString& name, const QString& backupName)
{
    static const QString infix = QStringLiteral(".link-");
    constexpr qsizetype uuidLength = 36;
    if (name.size() != backupName.size() + infix.size() + uuidLength || !name.startsWith(backupName)
        || QStringView(name).sliced(backupName.size(), infix.size()) != infix)
        return false;
    const QStringView uuid = QStringView(name).sliced(backupName.size() + infix.size());
    const QUuid parsed = QUuid::fromString(uuid);
    return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces) == uuid;
}

// What saves interrupted in earlier runs left in the folder: the temporary
// names of both files' writes and the backup's link names. Each keeps a whole
// old copy alive. Nothing else is touched: the folder may hold the user's own
// files, such as a copy named "history.json.backup".
void removeLeftovers(const QString& mainPath, const QString& backupPath)
{
    const QFileInfo backup(backupPath);
    const QDir folder = backup.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::System)) {
        if (isEarlierLinkName(name, backup.fileName()))
            QFile::remove(folder.filePath(name));
    }
    Paths::removeWriteLeftovers(mainPath);
    Paths::removeWriteLeftovers(backupPath);
}

// True when the raw document names a format version this release does not know,
// so the file must be left alone rather than replaced from the backup.
bool declaresUnknownVersion(const QString& path)
{
    const std::optional<Decimal> version = Paths::declaredVersion(path);
    return version && version->isInteger() && *version != Decimal(1) && *version != Decimal(2);
}

// A settings file gives a one-element list back as plain text.
std::set<QString> legacyDelivered(const Defaults& defaults)
{
    const QVariant value = defaults.value(HistoryStorage::legacyDeliveredKey);
    std::set<QString> ids;
    switch (value.typeId()) {
    case QMetaType::QStringList:
        for (const QString& id : value.toStringList())
            ids.insert(id);
        break;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            if (item.typeId() != QMetaType::QString)
                return {};
        }
        for (const QVariant& item : list)
            ids.insert(item.toString());
        break;
    }
    case QMetaType::QString:
        ids.insert(value.toString());
        break;
    default:
        break;
    }
    return ids;
}

} // namespace

QString HistoryStorage::unsupportedVersionMessage()
{
    return QStringLiteral("Unsupported history version. Update Tillory before continuing.");
}

QString HistoryStorage::restoredNotice()
{
    return QStringLiteral("History was restored from its backup. Any damaged file was preserved in the history "
                          "folder. The most recent sale may need to be imported again.");
}

HistoryStorage::HistoryStorage(QString directory)
    : directory_(std::move(directory))
{
}

QString HistoryStorage::mainFilePath() const
{
    return QDir(directory_).filePath(mainFileName);
}

QString HistoryStorage::backupFilePath() const
{
    return QDir(directory_).filePath(backupFileName);
}

HistorySnapshot HistoryStorage::read(const QString& path) const
{
    return decodeBytes(readBytes(path), path);
}

void HistoryStorage::save(const HistorySnapshot& snapshot)
{
    const QByteArray document = snapshot.encode();
    saveDocument([&document](QIODevice& file) { return file.write(document) == document.size(); }, snapshot.version);
}

void HistoryStorage::save(const EncodedHistory& history)
{
    saveDocument(
        [&history](QIODevice& file) {
            // Records are small; gathering them into large blocks keeps the
            // cost of a save close to one plain write of the same bytes.
            constexpr qsizetype blockSize = 1 << 20;
            QByteArray block;
            block.reserve(blockSize + 4096);
            bool ok = true;
            history.write([&](const QByteArray& piece) {
                block.append(piece);
                if (block.size() >= blockSize) {
                    ok = ok && file.write(block) == block.size();
                    block.resize(0); // keeps the capacity
                }
            });
            return ok && file.write(block) == block.size();
        },
        history.version);
}

void HistoryStorage::saveDocument(const Writer& write, std::int64_t version)
{
    if (!Paths::ensurePrivateFolder(directory_))
        throw DodoError(QStringLiteral("The history folder could not be created."));

    const QString mainPath = mainFilePath();
    const QString backupPath = backupFilePath();
    removeLeftovers(mainPath, backupPath);

    if (!QFileInfo::exists(mainPath)) {
        writeFile(backupPath, write);
        writeFile(mainPath, write);
    } else {
        // The current file must be readable and of a known version before it
        // becomes the backup: a damaged or newer file is never written over.
        std::optional<QByteArray> current;
        if (!knownGood_ || stampOf(mainPath) != knownGood_) {
            current = readBytes(mainPath);
            decodeBytes(*current, mainPath);
        }
        if (!linkAsBackup(mainPath, backupPath)) {
            if (!current)
                current = readBytes(mainPath);
            writeFile(backupPath, *current);
        }
        knownGood_.reset();
        writeFile(mainPath, write);
    }
    if (isSupported(version))
        knownGood_ = stampOf(mainPath);
}

HistoryStorage::LoadResult HistoryStorage::load(const Defaults& defaults)
{
    Loading loading(*this, defaults);
    loading.continueUntil(QDeadlineTimer(QDeadlineTimer::Forever));
    return loading.take();
}

HistoryStorage::LoadResult HistoryStorage::migrateLegacy(const Defaults& defaults)
{
    HistorySnapshot snapshot;
    snapshot.version = HistorySnapshot::currentVersion;
    if (const std::optional<QByteArray> legacy = defaults.data(legacySalesKey)) {
        try {
            const JsonValue list = JsonValue::parse(*legacy);
            if (!list.isArray())
                throw JsonError(QStringLiteral("not a list"));
            for (const JsonValue& item : list.arrayItems())
                snapshot.sales.push_back(RecordedSale::fromJson(item));
        } catch (const JsonError&) {
            throw DodoError(QStringLiteral("The sales history of an earlier version could not be read."));
        }
    }
    snapshot.delivered = legacyDelivered(defaults);
    save(snapshot);
    return { std::move(snapshot), std::nullopt, {} };
}

HistoryStorage::LoadResult HistoryStorage::restoreFromBackup(const DodoError& failure)
{
    const QString mainPath = mainFilePath();
    if (declaresUnknownVersion(mainPath))
        throw failure;

    HistorySnapshot restored = read(backupFilePath());

    if (QFileInfo::exists(mainPath)) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString corruptPath = QDir(directory_).filePath(corruptPrefix + uuid + QStringLiteral(".json"));
        if (!QFile::copy(mainPath, corruptPath))
            throw DodoError(QStringLiteral("The damaged history file could not be preserved."));
    }

    writeFile(mainPath, restored.encode());
    knownGood_ = stampOf(mainPath);
    return { std::move(restored), restoredNotice(), {} };
}

HistoryStorage::Loading::Loading(HistoryStorage& storage, const Defaults& defaults)
    : storage_(storage)
    , defaults_(defaults)
{
}

HistoryStorage::Loading::~Loading() = default;

bool HistoryStorage::Loading::continueUntil(const QDeadlineTimer& deadline)
{
    if (result_)
        return true;
    const QString mainPath = storage_.mainFilePath();
    if (!started_) {
        started_ = true;
        storage_.knownGood_.reset();
        if (!QFileInfo::exists(mainPath) && !QFileInfo::exists(storage_.backupFilePath())) {
            result_ = storage_.migrateLegacy(defaults_);
            return true;
        }
    } else if (!decoding_ && !file_) {
        throw DodoError(QStringLiteral("History is unavailable.")); // an earlier step failed
    }
    std::optional<DodoError> failure;
    try {
        if (!decoding_) {
            // A load that may take its time reads the file at once (into huge pages).
            if (deadline.isForever() && !file_) {
                before_ = stampOf(mainPath);
                bytes_ = readBytes(mainPath);
            } else if (!readUntil(deadline)) {
                return false;
            }
            decoding_ = std::make_unique<HistorySnapshot::Decoding>(std::exchange(bytes_, {}));
        }
        HistorySnapshot snapshot;
        HistorySnapshot::Decoding::SalesAsRead salesAsRead;
        try {
            if (!decoding_->decodeUntil(deadline))
                return false;
            snapshot = decoding_->take();
            salesAsRead = decoding_->takeSalesAsRead();
        } catch (const JsonError&) {
            failDecode(mainPath);
        }
        decoding_.reset();
        snapshot = supported(std::move(snapshot));
        if (before_ && stampOf(mainPath) == before_)
            storage_.knownGood_ = before_;
        result_ = { std::move(snapshot), std::nullopt, std::move(salesAsRead) };
        return true;
    } catch (const DodoError& error) {
        failure = error;
    }
    decoding_.reset();
    file_.reset();
    bytes_ = {};
    result_ = storage_.restoreFromBackup(*failure);
    return true;
}

bool HistoryStorage::Loading::readUntil(const QDeadlineTimer& deadline)
{
    const QString mainPath = storage_.mainFilePath();
    if (!file_) {
        before_ = stampOf(mainPath);
        file_ = std::make_unique<QFile>(mainPath);
        if (!file_->open(QIODevice::ReadOnly))
            failRead(mainPath);
        // Room behind the bytes lets the JSON parser scan them where they are.
        const qint64 size = file_->size();
        if (size > 0 && size < std::numeric_limits<qsizetype>::max() - 64)
            bytes_.reserve(qsizetype(size) + 64);
    }
    // A few megabytes a step: the first touch of every page of a large file's
    // memory is spread over the steps, each piece's pages mapped in at once.
    // (Huge pages would be fewer still, but one may stall for a compaction of
    // memory.)
    constexpr qsizetype piece = 4 << 20;
    for (;;) {
        const qsizetype at = bytes_.size();
        const qsizetype room = bytes_.capacity() - at - 64;
        qint64 got = 0;
        if (room > 0) {
            const qsizetype length = std::min(room, piece);
            bytes_.resize(at + length);
            Paths::populatePages(bytes_.data() + at, length);
            got = file_->read(bytes_.data() + at, length);
            bytes_.resize(at + std::max<qsizetype>(qsizetype(got), 0));
        } else {
            // The room is full, so the file should end here: a few bytes on the
            // stack tell, where growing the buffer would copy all of it.
            char more[4096];
            got = file_->read(more, qint64(sizeof more));
            if (got > 0)
                bytes_.append(more, qsizetype(got)); // it grew since it was opened
        }
        if (got < 0)
            failRead(mainPath);
        if (got == 0) {
            file_.reset();
            return true;
        }
        if (deadline.hasExpired())
            return false;
    }
}

HistoryStorage::LoadResult HistoryStorage::Loading::take()
{
    return std::move(*result_);
}
