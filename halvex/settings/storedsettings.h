#pragma once

// Moving the server's four settings between the store and the window's members.

#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

// Each entry is a directory's name as bytes, exactly as the file system knows it.
using ReadDirArray = std::vector<std::string>;

enum class SaveResult {
    Saved,
    NotOurs, // the store's file is something else; it was left as it is
    Failed,  // the store could not be written
};

// readDirs is expected empty; entries are appended in stored order.
void LoadSettings(std::string& strWriteDir, std::int32_t& bEnableWrite, std::int32_t& bRunMinimized,
                  ReadDirArray& readDirs);
SaveResult SaveSettings(const std::string& strWriteDir, std::int32_t bEnableWrite,
                        std::int32_t bRunMinimized, const ReadDirArray& readDirs);

} // namespace halvex
