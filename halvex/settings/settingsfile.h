#pragma once

// Whether a file may be replaced by our settings: a user who points --settings at the wrong
// file must not lose it.

#include <QByteArray>
#include <QString>

namespace halvex {

// Lines of INI text only: valid UTF-8 (but a folder's value, which may be other bytes) without
// control characters, each line blank, a ; comment, a [section] or a key=value (or the
// continuation of a line ending in a backslash).
bool IsIniText(const QByteArray& bytes);

// Whether some value is a serialized variant ("@Variant(...)"). We never write one, and Qt
// decodes every such value of a file when it loads it, taking as much memory as the bytes ask
// for: a file that holds one is neither read nor replaced.
bool HoldsSerializedVariant(const QByteArray& bytes);
// The same for a file; false for a file that is missing or cannot be read.
bool FileHoldsSerializedVariant(const QString& strPath);

// True for a missing or blank file, and for INI text holding at least one value below the
// settings' key path. Anything else (a document, a binary, another program's INI, a directory,
// a device, a file that cannot be read) is not ours.
bool IsOurSettingsFile(const QString& strPath);

} // namespace halvex
