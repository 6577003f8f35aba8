/*
 * Opens the store as a QSettings wrapped in a SettingsKey, then reads and writes values below the
 * key's path. On Windows with no file set, the key is the registry root with an empty path.
 * Otherwise it is an INI file whose keys start with SETTINGS_ROOT_PATH; a file holding a
 * serialized variant is refused before any QSettings reads it. String reads check the file's raw
 * folder bytes first, then QSettings, cutting at a zero; dword reads accept the whole unsigned
 * 32-bit range.
 */
#include "settingsstore.h"

#include "pathbytes.h"
#include "rawfoldervalues.h"
#include "settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstring>
#include <limits>

namespace halvex {

namespace {

#ifdef Q_OS_WIN
constexpr auto ROOT_NATIVE = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TFTP";
#endif

// Set by SetSettingsFile and read on every open; empty selects the platform default.
QString g_strSettingsFile;

// With path "P", subkey "Settings" and name "WriteDir", the key is "P/Settings/WriteDir"; with a
// null subkey, the name sits directly under the path.
QString KeyOf(SettingsKey* key, const char* subkey, const char* name) {
    QString path = key->Path();
    if (subkey != nullptr)
        path += QLatin1Char('/') + QString::fromLatin1(subkey);
    return path + QLatin1Char('/') + QString::fromLatin1(name);
}

QString TextOf(const QVariant& value) {
    // An unquoted INI value with commas comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

} // namespace

SettingsKey::SettingsKey(std::unique_ptr<QSettings> settings, QString path)
    : m_pSettings(std::move(settings)), m_strPath(std::move(path)) {}

// Syncs on destruction, so changes set without calling Flush are still written, though with no
// status reported.
SettingsKey::~SettingsKey() {
    m_pSettings->sync();
}

std::optional<std::string> SettingsKey::RawFolderValue(const QString& strKey) {
    // After a write, the file's bytes may no longer match what this QSettings holds, and the
    // registry has no file, so only an unwritten INI store is consulted; the file is read once, on
    // first use.
    if (m_bWritten || m_pSettings->format() != QSettings::IniFormat)
        return std::nullopt;
    if (!m_pRawFolders)
        m_pRawFolders =
            std::make_unique<RawFolderValues>(RawFolderValues::OfFile(m_pSettings->fileName()));
    return m_pRawFolders->Value(strKey);
}

bool SettingsKey::Flush() {
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}

void SetSettingsFile(const QString& path) {
    g_strSettingsFile = path;
}

QString SettingsFile() {
    if (!g_strSettingsFile.isEmpty())
        return g_strSettingsFile;
#ifdef Q_OS_WIN
    return QString::fromLatin1(ROOT_NATIVE);
#else
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"),
                     QStringLiteral("TFTP"))
        .fileName();
#endif
}

bool SettingsStoreIsOurs() {
#ifdef Q_OS_WIN
    if (g_strSettingsFile.isEmpty())
        return true;
#endif
    return IsOurSettingsFile(SettingsFile());
}

SettingsKeyPtr OpenSettingsRoot() {
    std::unique_ptr<QSettings> settings;
    QString path = QString::fromLatin1(SETTINGS_ROOT_PATH);
#ifdef Q_OS_WIN
    if (g_strSettingsFile.isEmpty()) {
        settings =
            std::make_unique<QSettings>(QString::fromLatin1(ROOT_NATIVE), QSettings::NativeFormat);
        // The registry key is opened at the root path itself, so value keys carry no prefix.
        path.clear();
    }
#endif
    if (!settings) {
        const QString file = SettingsFile();
        // This is checked before any QSettings is created for the file, so such a value is never
        // decoded.
        if (FileHoldsSerializedVariant(file))
            return nullptr;
        // Creating the root also creates the missing folders on its path.
        QDir().mkpath(QFileInfo(file).absolutePath());
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    // A registry key is opened with full access, also for reading. A file that exists and may be
    // read but not written (the service's, on a read-only file system) is read; saving to it
    // fails.
    const bool bReadOnlyFile = !path.isEmpty() && QFileInfo(settings->fileName()).isFile();
    if (settings->status() == QSettings::AccessError || (!settings->isWritable() && !bReadOnlyFile))
        return nullptr;
    return std::make_unique<SettingsKey>(std::move(settings), path);
}

void WriteStringValue(SettingsKey* key, const char* subkey, const char* name,
                      const std::string& text) {
    if (key == nullptr)
        return;
    const QString strKey = KeyOf(key, subkey, name);
    // Marking the key written first makes RawFolderValue answer from QSettings from now on, not
    // from the file's earlier bytes.
    key->Written();
    if (IsValidUtf8(text))
        key->Store().setValue(strKey, QString::fromStdString(text));
    else
        key->Store().setValue(strKey, QByteArray::fromStdString(text));
}

void WriteDwordValue(SettingsKey* key, const char* subkey, const char* name, std::int32_t value) {
    if (key == nullptr)
        return;
    key->Store().setValue(KeyOf(key, subkey, name), value);
}

std::int32_t ReadDwordValue(SettingsKey* key, const char* subkey, const char* name,
                            std::int32_t def) {
    if (key == nullptr)
        return def;
    const QVariant value = key->Store().value(KeyOf(key, subkey, name));
    if (!value.isValid())
        return def;
    bool ok = false;
    const qint64 number = TextOf(value).trimmed().toLongLong(&ok);
    // A 32-bit value read as signed: 4294967295 is -1, anything wider is unreadable.
    if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::uint32_t>::max())
        return def;
    // The cast through uint32 keeps values above INT32_MAX defined: 3000000000 becomes
    // -1294967296.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::string ReadStringValue(SettingsKey* key, const char* subkey, const char* name,
                            const std::string& def) {
    if (key == nullptr)
        return def;
    // The raw bytes are checked first, because QSettings would have dropped the undecodable bytes
    // of such a value.
    if (std::optional<std::string> raw = key->RawFolderValue(KeyOf(key, subkey, name)))
        return *std::move(raw);
    const QVariant value = key->Store().value(KeyOf(key, subkey, name));
    if (!value.isValid())
        return def;
    if (value.typeId() == QMetaType::QByteArray) {
        std::string bytes = value.toByteArray().toStdString();
        // strlen cuts the bytes at their first zero byte, matching how the text branch below
        // truncates.
        bytes.resize(std::strlen(bytes.c_str()));
        return bytes;
    }
    QString text = TextOf(value);
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    if (zero >= 0)
        text.truncate(zero);
    return text.toStdString();
}

std::string ReadDirValueName(int index) {
    return "ReadirRoot-" + std::to_string(index);
}

} // namespace halvex
