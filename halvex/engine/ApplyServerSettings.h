#pragma once

// Hands settings to a running server. The server reads its directories and the write switch at
// every request through pointers into a ServedSettings, so new requests see the new values while
// running transfers keep the files they hold open.

#include "ServerSettings.h"

#include <string>
#include <vector>

class TftpServer;

// The values a server borrows (TftpServer::SetSettings); their owner outlives the server.
struct ServedSettings {
    int nWritesEnabled = 0;
    std::string strWriteDir;
    std::vector<std::string> readDirs;
};

// Between two datagrams: changes what the server serves from its next request on and reports
// settings that serve nothing, as at start.
void ApplyServerSettings(TftpServer& server, ServedSettings& served, const ServerSettings& settings);
