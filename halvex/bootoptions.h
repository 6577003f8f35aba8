#pragma once

// How the headless server treats requested names, uploads and its transfer ports: the command
// line (--remap, --strict-names, --uploads, --port-range) wins, the settings store
// (bootsettings.h) gives the rest. Read at start and on every reload.

#include "ServerSettings.h"

#include <optional>
#include <string>

namespace halvex {

struct BootGiven {
    std::optional<std::string> strRemapFile;
    // --strict-names: names are taken as they came (no slash or junk dropped, no case fallback).
    bool bStrictNames = false;
    std::optional<UploadPolicy> uploads;
    std::optional<PortRange> ports;
};

// Fills settings.names, settings.uploads and settings.transferPorts; the error text when a stored
// value is wrong or the remap file cannot be read or parsed (naming its line).
std::optional<std::string> ResolveBootSettings(const BootGiven& given, ServerSettings& settings);

} // namespace halvex
