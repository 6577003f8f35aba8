#pragma once

// What the server serves: its directories, whether it takes uploads, and its limits. The
// headless server reads them at start and again on SIGHUP.

#include "PortRange.h"
#include "RequestNamePolicy.h"
#include "TransferLimits.h"
#include "UploadPolicy.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ServerSettings {
    std::vector<std::string> readDirs; // searched in order; names are bytes
    std::string strWriteDir;
    bool bEnableWrite = false;
    // The server's own files (its history) that no upload may create or replace.
    std::vector<std::string> keptFiles;
    TransferLimits limits;
    // Whether requests with options get an OACK; unset (no OACK) only before the owner decided.
    std::optional<bool> bNegotiateOptions;
    // Every transfer answers from the server's port instead of a port of its own, for networks
    // whose firewall passes only that port.
    bool bSinglePort = false;
    // The addresses to serve, as written ("192.0.2.1", "2001:db8::1"); empty: every address of
    // both families. Read at start only.
    std::vector<std::string> listenAddresses;
    // How a requested name becomes a file: cleaning, remap rules, client folders, case.
    NameSettings names;
    // What an upload does to a name that exists.
    UploadPolicy uploads = UploadPolicy::Replace;
    // The transfers' own ports; Any(): the system picks them.
    PortRange transferPorts;
};

// The outcome of reading the settings again: the settings, or why they could not be read. Either
// way strSource names where they were read from.
struct SettingsReload {
    std::optional<ServerSettings> settings;
    std::string strSource;
    std::string strError;
};

using SettingsReader = std::function<SettingsReload()>;
