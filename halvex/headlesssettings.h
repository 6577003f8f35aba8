#pragma once

// The settings the headless server serves, read the same way at start and on SIGHUP: what the
// command line gives wins, the settings store gives the rest.

#include "ServerSettings.h"
#include "SettingsCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvex {

inline constexpr const char* WRITES_WITHOUT_WRITE_DIR =
    "the stored settings enable writes without a write directory";

struct CommandLineSettings {
    // --read-dir, --write-dir or --enable-write: the store's directories are not read.
    bool bDirsGiven = false;
    ServerSettings dirs; // folders and switches; limits only through the two below
    std::optional<std::uint32_t> nMaxTransfers;
    std::optional<std::uint32_t> nMaxPerClient;
};

// Directories from the command line, else the store; limits from the command line, else the
// store, else the defaults. A missing store gives the defaults. Gives the error text when the
// store enables writes without a write directory.
std::optional<std::string> ResolveServedSettings(const CommandLineSettings& given,
                                                 ServerSettings& settings);

// The settings file as the server starts: a missing one gives the defaults and a warning; one
// that cannot be read, or does not read as settings, is an error (the text) and the server does
// not start. Only when the command line names no directory: otherwise the file gives only limits.
std::optional<std::string> CheckSettingsFile(const CommandLineSettings& given,
                                             std::vector<SettingsNote>& notes);

// The same from the store as it is now. A store that cannot be read (missing, unreadable, not a
// settings file) is an error here: the running server keeps what it serves.
SettingsReload ReloadServedSettings(const CommandLineSettings& given);

// "UnitNames": the labels file that names the units by MAC (see halvexd(8)); empty: none. Read at
// start; the file itself is read again when it changes and on SIGHUP.
std::string LoadUnitNamesFile();
// "RelayPort", not shown anywhere, for tests: the loopback port the finder's relay copies are
// heard on (20035 when missing or out of range).
std::uint16_t LoadRelayPort();

} // namespace halvex
