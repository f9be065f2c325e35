#include "Paths.h"

#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Paths {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Coinpost");
}

QString tempFolder()
{
    return QDir::tempPath();
}

bool ensureFolder(const QString& folder, QString* error)
{
    QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder.").arg(folder);
        return false;
    }
    // Parents are made with the usual mode; only our own folder is private.
    if (!QDir().mkpath(info.absolutePath()) || !QDir().mkdir(folder)) {
        if (!QFileInfo(folder).isDir()) {
            if (error)
                *error = QStringLiteral("Could not create the folder %1.").arg(folder);
            return false;
        }
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!ensureFolder(QFileInfo(path).absolutePath(), error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.exists() ? file.errorString() : QString();
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<Decimal> declaredVersion(const QString& path)
{
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    try {
        const JsonValue document = JsonValue::parse(*bytes);
        if (!document.isObject())
            return std::nullopt;
        const JsonValue* version = document.find(u"version");
        if (!version || !version->isNumber())
            return std::nullopt;
        return version->toDecimal();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Paths
