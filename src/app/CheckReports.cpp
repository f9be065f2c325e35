#include "CheckReports.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace CheckReports {

QString folder()
{
    return QDir::tempPath();
}

bool writeTemp(const QString& fileName, const QByteArray& bytes)
{
    return writeInto(folder(), fileName, bytes);
}

bool writeInto(const QString& folder, const QString& fileName, const QByteArray& bytes)
{
    // Only our own bare file names: nothing may lead the write out of the folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return false;
    const QString target = QDir(folder).filePath(fileName);
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    // The temporary file is private; the result is an ordinary file (rw-r--r--).
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
        | QFileDevice::ReadOther);
    // rename() replaces the directory entry itself: an existing link at the
    // target is replaced, not followed.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

QByteArray png(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace CheckReports
