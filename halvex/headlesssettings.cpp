/*
 * Builds the settings the headless server serves from the command line and the settings store, and
 * checks the settings file before start and on reload. ResolveServedSettings does the merge.
 * CheckSettingsFile runs before the first resolve. ReloadServedSettings checks the file first and
 * only then resolves, so a broken store yields an error text instead of defaults. The last two
 * functions each read one value from the store's Settings key, with a default.
 */
#include "headlesssettings.h"

#include "discoverycodec.h"
#include "limitsettings.h"
#include "pathbytes.h"
#include "settingsfile.h"
#include "settingsstore.h"
#include "storedsettings.h"

#include <QFileInfo>

namespace halvex {

std::optional<std::string> ResolveServedSettings(const CommandLineSettings& given,
                                                 ServerSettings& settings) {
    // Starts from the command line's folders and switches; the store replaces them only when no
    // folder option was given.
    settings = given.dirs;
    if (!given.bDirsGiven) {
        int bEnableWrite = 0;
        int bRunMinimized = 0;
        // Cleared so that only what LoadSettings fills in remains as read folders.
        settings.readDirs.clear();
        LoadSettings(settings.strWriteDir, bEnableWrite, bRunMinimized, settings.readDirs);
        // As the window's check box shows it: only 1 and 2 mean on.
        settings.bEnableWrite = bEnableWrite == 1 || bEnableWrite == 2;
        if (settings.bEnableWrite && settings.strWriteDir.empty())
            return std::string(WRITES_WITHOUT_WRITE_DIR);
    }
    const StoredLimits stored = LoadStoredLimits();
    // Limits are reset so that none is kept from given.dirs. Each one takes the command line, else
    // the store, else the default: with no option given and a stored 8, the result is 8.
    settings.limits = TransferLimits{};
    settings.limits.nMaxTransfers =
        given.nMaxTransfers.value_or(stored.nMaxTransfers.value_or(settings.limits.nMaxTransfers));
    settings.limits.nMaxPerClient =
        given.nMaxPerClient.value_or(stored.nMaxPerClient.value_or(settings.limits.nMaxPerClient));
    return std::nullopt;
}

std::optional<std::string> CheckSettingsFile(const CommandLineSettings& given,
                                             std::vector<SettingsNote>& notes) {
    if (given.bDirsGiven)
        return std::nullopt;
    const QString strFile = SettingsFile();
    const std::string strShown = PathFromText(strFile);
    const QFileInfo info(strFile);
    // At start, a missing file is only a warning, and the server runs on the defaults.
    if (!info.exists()) {
        notes.emplace_back(LogLevel::Warn, "Settings file " + strShown +
                                               " does not exist: serving with the defaults, no "
                                               "read directory and no uploads");
        return std::nullopt;
    }
    // The returned text becomes a start error, so the server does not run.
    if (!info.isFile() || !info.isReadable())
        return "the settings file " + strShown +
               " cannot be read by this user: make it a readable file (for the service, "
               "readable by all: chmod 644)";
    if (!SettingsStoreIsOurs())
        return "the settings file " + strShown +
               " does not read as settings: mend it, or move it away to serve with the defaults";
    return std::nullopt;
}

SettingsReload ReloadServedSettings(const CommandLineSettings& given) {
    SettingsReload reload;
    const QString strFile = SettingsFile();
    reload.strSource = PathFromText(strFile);
    const QFileInfo info(strFile);
    // Unlike at start, a missing file is an error here, so a reload never falls back to defaults.
    if (!info.exists())
        reload.strError = "the file does not exist";
    else if (!info.isFile() || !info.isReadable())
        reload.strError = "the file cannot be read";
    else if (!SettingsStoreIsOurs())
        reload.strError = "the file does not read as settings";
    if (!reload.strError.empty())
        return reload;
    ServerSettings settings;
    // The store is read again here, and settings is moved out only when the resolve gave no error.
    if (const std::optional<std::string> strError = ResolveServedSettings(given, settings))
        reload.strError = *strError;
    else
        reload.settings = std::move(settings);
    return reload;
}

std::string LoadUnitNamesFile() {
    SettingsKeyPtr root = OpenSettingsRoot();
    return ReadStringValue(root.get(), "Settings", "UnitNames", "");
}

std::uint16_t LoadRelayPort() {
    using lumvard::RELAY_PORT;
    SettingsKeyPtr root = OpenSettingsRoot();
    const std::int32_t nPort = ReadDwordValue(root.get(), "Settings", "RelayPort", RELAY_PORT);
    // A port out of range, such as 0 or 70000, gives RELAY_PORT rather than a truncated value.
    return nPort > 0 && nPort <= 65535 ? static_cast<std::uint16_t>(nPort) : RELAY_PORT;
}

} // namespace halvex
