#pragma once

// The server's persistent store: a key path with one "Settings" key holding the values.
// On Windows it is the machine-wide registry; elsewhere a per-user INI file with the
// same key path and value names (or the file named with SetSettingsFile).

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace halvex {

class RawFolderValues;

// An open key of the store; "none" is a null pointer.
class SettingsKey {
public:
    SettingsKey(std::unique_ptr<QSettings> settings, QString path);
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    QSettings& Store() { return *m_pSettings; }
    // A folder value the file holds in bytes that are not UTF-8 (rawfoldervalues.h); none once
    // this key has written a value.
    std::optional<std::string> RawFolderValue(const QString& strKey);
    void Written() { m_bWritten = true; }
    // Writes what changed; false when it could not be written.
    bool Flush();
    const QString& Path() const { return m_strPath; }

private:
    std::unique_ptr<QSettings> m_pSettings;
    QString m_strPath;
    std::unique_ptr<RawFolderValues> m_pRawFolders;
    bool m_bWritten = false;
};
using SettingsKeyPtr = std::unique_ptr<SettingsKey>;

// Inside an INI file the values keep the registry's key path.
inline constexpr const char* SETTINGS_ROOT_PATH = "SOFTWARE/Velmora/TFTP";

// Loading accepts at most this many read directories, so a corrupt count cannot make it
// append millions of empty entries.
inline constexpr std::int32_t MAX_READ_DIRS = 1024;

// Empty: the platform's default location. Otherwise an INI file at that path.
void SetSettingsFile(const QString& path);
QString SettingsFile();

SettingsKeyPtr OpenSettingsRoot();
// False when the store is a file that does not read as settings of ours.
bool SettingsStoreIsOurs();
// Text that is valid UTF-8 is stored as text, other bytes (a file name) in a lossless form.
void WriteStringValue(SettingsKey* key, const char* subkey, const char* name,
                      const std::string& text);
void WriteDwordValue(SettingsKey* key, const char* subkey, const char* name, std::int32_t value);
std::int32_t ReadDwordValue(SettingsKey* key, const char* subkey, const char* name,
                            std::int32_t def);
std::string ReadStringValue(SettingsKey* key, const char* subkey, const char* name,
                            const std::string& def);

std::string ReadDirValueName(int index);

} // namespace halvex
