#pragma once

#include "core/Decimal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

// Where Tillory keeps its files, and the one safe way to write them.
namespace Paths {

// ~/.local/share/Coinpost (the folder name is kept from earlier releases so
// existing histories are found). Not created here.
QString dataFolder();
// The system temp folder (check modes, diagnostics suites).
QString tempFolder();
// Creates `folder` (and parents) with mode 0700 when missing. Returns false and
// fills `error` on failure.
bool ensureFolder(const QString& folder, QString* error = nullptr);
// As ensureFolder, and an existing folder is made 0700 too, its files 0600: it
// holds the user's sales, which no other local user may read.
bool ensurePrivateFolder(const QString& folder, QString* error = nullptr);

// Writes the whole file through a temporary file and a rename, so a crash leaves
// either the old or the new contents. Creates the folder when missing. The file
// is readable by its owner only (0600), whatever the umask or the old file's mode.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same, with the content streamed by `write` (false when it failed).
bool writeAtomically(const QString& path, const std::function<bool(QIODevice&)>& write, QString* error = nullptr);
// Called with the path of every file write as it lands (and of a link made in
// place of a write). Unset in the program; tests stop the process there to
// check what a crash at that moment leaves on disk.
using WriteHook = void (*)(const QString& path);
void setWriteHookForTesting(WriteHook hook);
void writeLanded(const QString& path);

// Removes what interrupted writes of `path` left in its folder: the temporary
// files named after it ("<name>.XXXXXX"), except the names in `keep`.
void removeWriteLeftovers(const QString& path, const QStringList& keep = {});
// Whole file, or nothing when it does not exist or cannot be read (`error` tells which).
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);
// The "version" number of the JSON object stored at `path`; nothing when the file
// is missing or unreadable, is no JSON object, or has no exact numeric version.
std::optional<Decimal> declaredVersion(const QString& path);

} // namespace Paths
