#pragma once

// One ended transfer, or one refused request, as the history keeps it: which unit got which
// file, from where, and how it ended. Plain values, so the board, the store and the command line
// share it without sharing a thread.

#include <cstdint>
#include <optional>
#include <string>

struct HistoryRow {
    int64_t nStartedMs = 0; // milliseconds since 1970; a refused request starts when it ends
    int64_t nEndedMs = 0;
    std::string strAddress; // the client's address, without its port
    uint16_t nPort = 0;
    std::string strMac;  // "52:54:00:12:34:56"; empty when the client has none (routed, loopback)
    std::string strUnit; // the unit's label or heard name; empty when unknown
    bool bUpload = false;
    std::string strFile;
    std::string strFolder; // the read folder a download came from, or the write folder
    std::optional<uint64_t> nSize;
    uint64_t nBytes = 0;
    std::string strResult; // "finished", "failed", "given up", "peer error", "replaced",
                           // "size probe", "shut down", "refused"
    std::string strReason; // why it failed or was refused, with the system's or peer's words
    uint32_t nResends = 0;
    std::string strOptions; // "blksize 1468, tsize 4194304"; empty for the plain protocol
};
