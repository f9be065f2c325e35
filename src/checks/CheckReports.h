#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Where the check and preview modes leave their reports and images. Each file
// is written whole to a new temporary file beside it and renamed over the
// name, so a reader never sees half a file, and a name that someone else
// planted in the shared temp folder (a link to another file, say) is replaced,
// never followed. Only their owner may read them (mode 0600). Failures are
// reported only by the result: the modes ignore them.
namespace CheckReports {

// The system temp folder (TMPDIR, usually /tmp).
QString folder();

// Writes `bytes` to `fileName` (a bare name) in the temp folder.
bool writeTemp(const QString& fileName, const QByteArray& bytes);
// Writes `bytes` to `fileName` (a bare name, never a path) in `folder`.
bool writeInto(const QString& folder, const QString& fileName, const QByteArray& bytes);

// Removes `fileName` (a bare name) from the temp folder; true when it is gone.
bool removeTemp(const QString& fileName);

// The image as PNG bytes; empty when it cannot be encoded.
QByteArray png(const QImage& image);

} // namespace CheckReports
