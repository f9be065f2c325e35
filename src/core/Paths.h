#pragma once

#include "core/Decimal.h"

#include <QByteArray>
#include <QString>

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

// Writes the whole file through a temporary file (writes, syncs, then renames it
// over the target), so a crash leaves either the old or the new contents. The
// temporary file is named by temporaryPath, a name of our own that nobody else
// gives a file. Creates the folder when missing. A link is followed to the file
// it names. The file is readable by its owner only (0600), whatever the umask
// or the old file's mode.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same, with the content streamed by `write` (false when it failed).
bool writeAtomically(const QString& path, const std::function<bool(QIODevice&)>& write, QString* error = nullptr);
// A new name for a file that is to replace `path` by a rename, in the same
// folder: "<name>.tillory-write-" and 32 random lowercase hexadecimal digits.
QString temporaryPath(const QString& path);
// Called with the path of every file write: `written` once its content is
// complete and synced under the temporary name, `landed` once it replaced the
// file (also for a link made in place of a write). Unset in the program; tests
// stop the process there to check what a crash at that moment leaves on disk.
enum class WriteStep { written, landed };
using WriteHook = void (*)(const QString& path, WriteStep step);
void setWriteHookForTesting(WriteHook hook);
void writeReached(const QString& path, WriteStep step);

// Removes what interrupted writes of `path` left in its folder: the files named
// as temporaryPath names them, and nothing else.
void removeWriteLeftovers(const QString& path);
// Maps in the pages of fresh memory that is about to be written, in one system
// call instead of one page fault per page when a read copies into it. Only
// advice: where the system does not take it, the copy takes its faults.
void populatePages(char* data, qsizetype size);
// Whole file, or nothing when it does not exist or cannot be read (`error` tells which).
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);
// The "version" number of the JSON object stored at `path`; nothing when the file
// is missing or unreadable, is no JSON object, or has no exact numeric version.
std::optional<Decimal> declaredVersion(const QString& path);

} // namespace Paths
