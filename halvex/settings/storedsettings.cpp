/*
 * Loads and saves the window's own values: the write folder, two switches, and the numbered list
 * of read folders, whose length is stored as "ReadirCount". Saving refuses a store that is not
 * ours before opening it, then reports whether the flush succeeded.
 */
#include "storedsettings.h"

#include "settingsstore.h"

#include <algorithm>

namespace halvex {

namespace {
constexpr auto SETTINGS = "Settings";
}

void LoadSettings(std::string& strWriteDir, std::int32_t& bEnableWrite, std::int32_t& bRunMinimized,
                  ReadDirArray& readDirs) {
    SettingsKeyPtr root = OpenSettingsRoot();
    strWriteDir = ReadStringValue(root.get(), SETTINGS, "WriteDir", std::string());
    bEnableWrite = ReadDwordValue(root.get(), SETTINGS, "EnableWrite", 0);
    bRunMinimized = ReadDwordValue(root.get(), SETTINGS, "RunMinimized", 0);
    // The cap bounds a corrupt count, and a negative count, such as a stored 4294967295, loads no
    // folders. Entries are appended, so readDirs keeps whatever it already held.
    const std::int32_t count =
        std::min(ReadDwordValue(root.get(), SETTINGS, "ReadirCount", 0), MAX_READ_DIRS);
    for (std::int32_t i = 0; i < count; ++i)
        readDirs.push_back(
            ReadStringValue(root.get(), SETTINGS, ReadDirValueName(i).c_str(), std::string()));
}

SaveResult SaveSettings(const std::string& strWriteDir, std::int32_t bEnableWrite,
                        std::int32_t bRunMinimized, const ReadDirArray& readDirs) {
    if (!SettingsStoreIsOurs())
        return SaveResult::NotOurs;
    SettingsKeyPtr root = OpenSettingsRoot();
    if (!root)
        return SaveResult::Failed;
    WriteStringValue(root.get(), SETTINGS, "WriteDir", strWriteDir);
    WriteDwordValue(root.get(), SETTINGS, "EnableWrite", bEnableWrite);
    WriteDwordValue(root.get(), SETTINGS, "RunMinimized", bRunMinimized);
    WriteDwordValue(root.get(), SETTINGS, "ReadirCount",
                    static_cast<std::int32_t>(readDirs.size()));
    // Entries beyond a smaller new count stay in the store but are never loaded, since loading
    // reads only "ReadirCount" of them.
    for (std::size_t i = 0; i < readDirs.size(); ++i)
        WriteStringValue(root.get(), SETTINGS, ReadDirValueName(static_cast<int>(i)).c_str(),
                         readDirs[i]);
    return root->Flush() ? SaveResult::Saved : SaveResult::Failed;
}

} // namespace halvex
