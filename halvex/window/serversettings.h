#pragma once

// Moving the server's four settings between the store and the window's members.

#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

using ReadDirArray = std::vector<std::string>;

// readDirs is expected empty; entries are appended in stored order.
void LoadSettings(std::string& strWriteDir, std::int32_t& bEnableWrite, std::int32_t& bRunMinimized,
                  ReadDirArray& readDirs);
void SaveSettings(const std::string& strWriteDir, std::int32_t bEnableWrite,
                  std::int32_t bRunMinimized, const ReadDirArray& readDirs);

} // namespace halvex
