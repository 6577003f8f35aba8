#pragma once

// Folder names written into a settings file by hand in a legacy 8-bit encoding (a Latin-1
// "caf\xE9"): file names are bytes, and such a name is a folder that exists. The store's reader
// decodes values as UTF-8 and drops the bytes it cannot decode, so these values are taken from
// the file's own bytes instead, by their full key ("SOFTWARE/Velmora/TFTP/Settings/WriteDir").

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace halvex {

// Whether a line of a settings file names a folder (WriteDir, ReadirRoot-N): the only values
// that may be bytes other than UTF-8 text, as the store writes them back losslessly.
bool IsFolderValueLine(const QByteArray& line);

class RawFolderValues {
public:
    // The folder values of the file's bytes that are not valid UTF-8.
    explicit RawFolderValues(const QByteArray& bytes);
    // Reads the file; none for a file that cannot be read.
    static RawFolderValues OfFile(const QString& strPath);

    // The value's bytes, when the file holds it in bytes that are not UTF-8.
    std::optional<std::string> Value(const QString& strKey) const;

private:
    RawFolderValues() = default;
    std::map<QString, std::string> m_values;
};

} // namespace halvex
