#include "ledger/HistoryStorage.h"

#include "core/Defaults.h"
#include "core/DodoError.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QUuid>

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
    throw DodoError(QStringLiteral("The history file %1 is damaged and could not be read.").arg(QFileInfo(path).fileName()));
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

HistorySnapshot decodeBytes(const QByteArray& bytes, const QString& path)
{
    HistorySnapshot snapshot;
    try {
        snapshot = HistorySnapshot::decode(bytes);
    } catch (const JsonError&) {
        failDecode(path);
    }
    if (!isSupported(snapshot.version))
        throw DodoError(HistoryStorage::unsupportedVersionMessage());
    return snapshot;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    if (!Paths::writeAtomically(path, bytes))
        failWrite(path);
}

// True when the raw document names a format version this release does not know,
// so the file must be left alone rather than replaced from the backup.
bool declaresUnknownVersion(const QString& path)
{
    const std::optional<QByteArray> bytes = Paths::readFile(path);
    if (!bytes)
        return false;
    try {
        const JsonValue document = JsonValue::parse(*bytes);
        if (!document.isObject())
            return false;
        const JsonValue* version = document.find(u"version");
        if (!version || !version->isNumber())
            return false;
        const Decimal number = version->toDecimal();
        return number.isInteger() && number != Decimal(1) && number != Decimal(2);
    } catch (const std::exception&) {
        return false;
    }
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
    saveDocument(snapshot.encode(), snapshot.version);
}

void HistoryStorage::save(const EncodedHistory& history)
{
    saveDocument(history.document(), history.version);
}

void HistoryStorage::saveDocument(const QByteArray& document, std::int64_t version)
{
    if (!Paths::ensureFolder(directory_))
        throw DodoError(QStringLiteral("The history folder could not be created."));

    const QString mainPath = mainFilePath();
    const QString backupPath = backupFilePath();

    if (!QFileInfo::exists(mainPath)) {
        writeFile(backupPath, document);
        writeFile(mainPath, document);
        rememberGood(document, version);
        return;
    }

    // The current file must be readable and of a known version before it becomes
    // the backup: a damaged or newer file is never written over.
    const QByteArray current = readBytes(mainPath);
    if (!isKnownGood(current))
        decodeBytes(current, mainPath);

    writeFile(backupPath, current);
    knownGood_.reset();
    writeFile(mainPath, document);
    rememberGood(document, version);
}

HistoryStorage::LoadResult HistoryStorage::load(const Defaults& defaults)
{
    const QString mainPath = mainFilePath();
    const QString backupPath = backupFilePath();
    knownGood_.reset();

    if (!QFileInfo::exists(mainPath) && !QFileInfo::exists(backupPath)) {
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
        return { std::move(snapshot), std::nullopt };
    }

    std::optional<DodoError> firstFailure;
    try {
        const QByteArray bytes = readBytes(mainPath);
        HistorySnapshot snapshot = decodeBytes(bytes, mainPath);
        rememberGood(bytes, snapshot.version);
        return { std::move(snapshot), std::nullopt };
    } catch (const DodoError& error) {
        firstFailure = error;
    }

    if (declaresUnknownVersion(mainPath))
        throw *firstFailure;

    HistorySnapshot restored = read(backupPath);

    if (QFileInfo::exists(mainPath)) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString corruptPath = QDir(directory_).filePath(corruptPrefix + uuid + QStringLiteral(".json"));
        if (!QFile::copy(mainPath, corruptPath))
            throw DodoError(QStringLiteral("The damaged history file could not be preserved."));
    }

    const QByteArray document = restored.encode();
    writeFile(mainPath, document);
    rememberGood(document, restored.version);
    return { std::move(restored), restoredNotice() };
}

void HistoryStorage::rememberGood(const QByteArray& bytes, std::int64_t version)
{
    if (isSupported(version))
        knownGood_ = std::make_pair(bytes.size(), qHash(bytes, 0));
    else
        knownGood_.reset();
}

bool HistoryStorage::isKnownGood(const QByteArray& bytes) const
{
    return knownGood_ && knownGood_->first == bytes.size() && knownGood_->second == qHash(bytes, 0);
}
