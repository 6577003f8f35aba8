/*
 * Collects the folder values whose lines are not valid UTF-8 from a settings file's raw bytes,
 * keyed by section and key as the store names them. The constructor tracks the current [section],
 * skips each line that is valid UTF-8 or not a folder value, and keeps the unwrapped bytes after
 * the first '='. OfFile reads a file into it, and Value looks up a key.
 */
#include "rawfoldervalues.h"

#include "pathbytes.h"

#include <QFile>

namespace halvex {

namespace {

// The key of a key=value line as the store names it: backslashes are its separators.
QString KeyOfLine(const QByteArray& line) {
    QString strKey = QString::fromUtf8(line.left(line.indexOf('=')).trimmed());
    strKey.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return strKey;
}

std::string Unwrapped(QByteArray value) {
    value = value.trimmed();
    // "@ByteArray(" is 11 bytes, so mid(11, size - 12) drops it together with the closing ')'; a
    // quoted value loses its two quotes instead.
    if (value.startsWith("@ByteArray(") && value.endsWith(')'))
        value = value.mid(11, value.size() - 12);
    else if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value.toStdString();
}

} // namespace

bool IsFolderValueLine(const QByteArray& line) {
    const qsizetype nEquals = line.indexOf('=');
    if (nEquals < 0)
        return false;
    const QByteArray key = line.left(nEquals).trimmed();
    // With no backslash, lastIndexOf gives -1 and the whole key is taken as the name.
    const qsizetype nLast = key.lastIndexOf('\\');
    const QByteArray name = key.mid(nLast + 1);
    return IsValidUtf8(std::string_view(key.constData(), static_cast<size_t>(key.size()))) &&
           (name == "WriteDir" || name.startsWith("ReadirRoot-"));
}

RawFolderValues::RawFolderValues(const QByteArray& bytes) {
    QString strSection;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            strSection = QString::fromUtf8(line.mid(1, line.size() - 2));
            // Keys under [General] get no section prefix: "[General]" followed by "WriteDir=..."
            // is stored as "WriteDir".
            if (strSection == QLatin1String("General"))
                strSection.clear();
            continue;
        }
        if (IsValidUtf8(std::string_view(line.constData(), static_cast<size_t>(line.size()))) ||
            !IsFolderValueLine(line))
            continue;
        const QString strKey = KeyOfLine(line);
        m_values[strSection.isEmpty() ? strKey : strSection + QLatin1Char('/') + strKey] =
            Unwrapped(line.mid(line.indexOf('=') + 1));
    }
}

RawFolderValues RawFolderValues::OfFile(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return RawFolderValues(file.readAll());
}

std::optional<std::string> RawFolderValues::Value(const QString& strKey) const {
    const auto it = m_values.find(strKey);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

} // namespace halvex
