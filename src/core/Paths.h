#pragma once

#include "core/Decimal.h"

#include <QByteArray>
#include <QString>

#include <optional>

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

// Writes the whole file through a temporary file and a rename, so a crash leaves
// either the old or the new contents. Creates the folder when missing.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Whole file, or nothing when it does not exist or cannot be read (`error` tells which).
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);
// The "version" number of the JSON object stored at `path`; nothing when the file
// is missing or unreadable, is no JSON object, or has no exact numeric version.
std::optional<Decimal> declaredVersion(const QString& path);

} // namespace Paths
