#include "settingsfile.h"

#include "pathbytes.h"
#include "rawfoldervalues.h"
#include "settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace halvex {

namespace {

// Far above what 1024 read directories of the longest path take.
constexpr qint64 MAX_SETTINGS_FILE_SIZE = 8 * 1024 * 1024;

// As the store's reader takes them. It reads a line it cannot parse without complaint but drops
// it when it writes the file again, so such a line makes the file not ours.
bool IsLineOfIni(const QByteArray& line) {
    if (line.isEmpty() || line.startsWith(';'))
        return true;
    if (line.startsWith('['))
        return line.endsWith(']');
    return line.contains('=');
}

// Only what the store's reader skips: a form feed or vertical tab it would take for a key.
bool IsBlank(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

bool IsIniText(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F)
            return false;
    }
    bool bContinued = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!bContinued && !IsLineOfIni(line))
            return false;
        // Only a folder's name may be bytes other than UTF-8 text: the store keeps those.
        if (!IsValidUtf8(
                std::string_view(line.constData(), static_cast<std::size_t>(line.size()))) &&
            (bContinued || !IsFolderValueLine(line)))
            return false;
        bContinued = line.endsWith('\\');
    }
    return true;
}

bool HoldsSerializedVariant(const QByteArray& bytes) {
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype nEquals = line.indexOf('=');
        if (nEquals >= 0 && line.mid(nEquals + 1).trimmed().startsWith("@Variant("))
            return true;
    }
    return false;
}

bool FileHoldsSerializedVariant(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return HoldsSerializedVariant(file.read(MAX_SETTINGS_FILE_SIZE + 1));
}

bool IsOurSettingsFile(const QString& strPath) {
    const QFileInfo info(strPath);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isFile() || info.size() > MAX_SETTINGS_FILE_SIZE)
        return false;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read by the size the file has: reading up to the limit would first take that much memory.
    const QByteArray bytes = file.read(info.size() + 1);
    if (bytes.size() > MAX_SETTINGS_FILE_SIZE)
        return false;
    if (IsBlank(bytes))
        return true;
    if (!IsIniText(bytes) || HoldsSerializedVariant(bytes))
        return false;
    QSettings ini(strPath, QSettings::IniFormat);
    ini.beginGroup(QString::fromLatin1(SETTINGS_ROOT_PATH));
    return !ini.allKeys().isEmpty() && ini.status() == QSettings::NoError;
}

} // namespace halvex
