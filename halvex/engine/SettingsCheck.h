#pragma once

// What an administrator must hear about the directories a server is about to serve: a read
// directory that is missing or cannot be read, a write directory that is missing or not writable.
// The server still starts (a directory may appear later), so these are warnings.

#include "LogFile.h"

#include <string>
#include <utility>
#include <vector>

using SettingsNote = std::pair<LogLevel, std::string>;

std::vector<SettingsNote> CheckServedDirectories(const std::vector<std::string>& readDirs,
                                                 const std::string& strWriteDir, bool bEnableWrite);
