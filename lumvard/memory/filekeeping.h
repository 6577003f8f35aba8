#pragma once

// Writing the finder's files so that a reader never sees half of one, and keeping aside a file
// that did not read instead of losing it.

#include "memoryresult.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <optional>

namespace lumvard {

// Replaces the file at once with `bytes` (a temporary file renamed over it), making its folder
// when missing. nullopt when written, else what went wrong; the old file is then untouched.
std::optional<QString> WriteWhole(const QString& strPath, const QByteArray& bytes);

// Two finders saving one file take turns: each holds "<path>.lock" from reading the file to
// replacing it. Makes the file's folder; nullopt when the lock is held, else why not (Busy when
// another finder kept it too long, WriteFailed when the lock cannot be written at all).
QString SaveLockPath(const QString& strPath);
std::optional<MemoryResult> TakeSaveLock(QLockFile& lock, const QString& strPath);

// Copies the file to "<path>.bad" (or "<path>.bad.2", ".bad.3"... when that exists already) and
// gives that path; empty when even the copy failed.
QString KeepAside(const QString& strPath);

// The folder both of the finder's files live in: GenericDataLocation + "/Velmora/Lumvard".
QString FinderDataFolder();

} // namespace lumvard
