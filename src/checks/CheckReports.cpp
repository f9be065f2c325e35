#include "CheckReports.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace CheckReports {

namespace {

    // Only our own bare file names: nothing may lead a write or a removal out of the folder.
    bool isBareName(const QString& fileName)
    {
        return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && fileName != QLatin1String(".")
            && fileName != QLatin1String("..");
    }

} // namespace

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
    if (!isBareName(fileName))
        return false;
    const QString target = QDir(folder).filePath(fileName);
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    // Reports and pictures may show connection names and revenue: only their
    // owner reads them, whoever else shares the temp folder.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // rename() replaces the directory entry itself: an existing link at the
    // target is replaced, not followed.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

bool removeTemp(const QString& fileName)
{
    if (!isBareName(fileName))
        return false;
    const QString target = QDir(folder()).filePath(fileName);
    return QFile::remove(target) || !QFileInfo::exists(target);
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
