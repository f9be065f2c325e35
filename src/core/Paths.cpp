#include "Paths.h"

#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Parents are made with the usual mode; only our own folder is private, from
    // the moment it exists.
    if (!QDir().mkpath(info.absolutePath())
        || !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (!QFileInfo(folder).isDir()) {
            if (error)
                *error = QStringLiteral("Could not create the folder %1.").arg(folder);
            return false;
        }
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool ensurePrivateFolder(const QString& folder, QString* error)
{
    if (!ensureFolder(folder, error))
        return false;
    // A file system without modes keeps its own rules; the files are still written.
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    // Files an earlier release left readable to others are closed too.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
            QFile::setPermissions(file.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

namespace {

    WriteHook writeHook = nullptr;

    const QString temporaryInfix = QStringLiteral(".tillory-write-");
    constexpr qsizetype temporaryDigits = 32;

    bool isLowerHexDigit(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
    }

    // The file a write of `path` replaces: a link is followed to what it names.
    QString finalTarget(const QString& path)
    {
        QFileInfo info(path);
        for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? path : info.filePath();
    }

    bool failWith(QString* error, const QString& message)
    {
        if (error)
            *error = message;
        return false;
    }

    QString systemError(int code)
    {
        return QString::fromLocal8Bit(std::strerror(code));
    }

} // namespace

void setWriteHookForTesting(WriteHook hook)
{
    writeHook = hook;
}

void writeReached(const QString& path, WriteStep step)
{
    if (writeHook)
        writeHook(path, step);
}

QString temporaryPath(const QString& path)
{
    return path + temporaryInfix + QUuid::createUuid().toString(QUuid::Id128);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    return writeAtomically(
        path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); }, error);
}

bool writeAtomically(const QString& path, const std::function<bool(QIODevice&)>& write, QString* error)
{
    if (!ensureFolder(QFileInfo(path).absolutePath(), error))
        return false;
    const QString target = finalTarget(path);
    const QFileInfo existing(target);
    if (existing.isDir())
        return failWith(error, QStringLiteral("%1 is a folder.").arg(target));
    if (existing.exists() && !existing.isWritable())
        return failWith(error, QStringLiteral("Existing file %1 is not writable").arg(target));

    const QString temporary = temporaryPath(target);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return failWith(error, file.errorString());
    // Unless it replaced the target, the temporary file goes again.
    auto removeTemporary = qScopeGuard([&file] {
        file.close();
        file.remove();
    });
    // Before any content: the umask may have taken bits away.
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    if (!write(file) || !file.flush())
        return failWith(error, file.errorString());
    if (::fsync(file.handle()) != 0)
        return failWith(error, systemError(errno));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failWith(error, file.errorString());
    writeReached(path, WriteStep::written);
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        return failWith(error, systemError(errno));
    removeTemporary.dismiss();
    writeReached(path, WriteStep::landed);
    return true;
}

void removeWriteLeftovers(const QString& path)
{
    const QFileInfo target(finalTarget(path));
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + temporaryInfix;
    // Names are matched here, not by a name filter: a filter compiles a regular
    // expression, and its engine then stays in memory for the life of the process.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.size() == prefix.size() + temporaryDigits && name.startsWith(prefix)
            && std::all_of(name.cbegin() + prefix.size(), name.cend(), isLowerHexDigit))
            QFile::remove(folder.filePath(name));
    }
}

namespace {

    // A large file read into fresh memory takes a page fault for every 4 KB;
    // transparent huge pages (where the system allows them on request) make that
    // one per 2 MB, which is most of the cost of reading a long history.
    void adviseHugePages(char* data, qsizetype size)
    {
#ifdef MADV_HUGEPAGE
        constexpr std::uintptr_t huge = 2 * 1024 * 1024;
        if (size < qsizetype(4 * huge))
            return;
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(huge - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // only advice: failure changes nothing
#else
        Q_UNUSED(data);
        Q_UNUSED(size);
#endif
    }

} // namespace

void populatePages(char* data, qsizetype size)
{
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // failure changes nothing
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

std::optional<QByteArray> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.exists() ? file.errorString() : QString();
        return std::nullopt;
    }
    // A little room behind the bytes lets the JSON parser scan them where they
    // are instead of copying a large file first.
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0 && size < std::numeric_limits<qsizetype>::max() - 64) {
        bytes.reserve(qsizetype(size) + 64);
        bytes.resize(qsizetype(size));
        adviseHugePages(bytes.data(), bytes.size());
        const qint64 got = file.read(bytes.data(), size);
        bytes.resize(got > 0 ? qsizetype(got) : 0);
    }
    if (!file.atEnd())
        bytes += file.readAll(); // grew meanwhile, or a file that reports no size
    return bytes;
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
