#pragma once

// A log file that lines are appended to, each with the time (UTC, ISO 8601 with milliseconds),
// a level and, when the line is about a transfer, the client's address and port.

#include "DatagramSender.h"

#include <cstdio>
#include <string>
#include <string_view>

enum class LogLevel { Info, Warn, Error };

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens for appending, creating the file; false (errno set) when it cannot.
    bool Open(const std::string& strPath);
    bool IsOpen() const { return m_pFile != nullptr; }
    // pPeer: the client the line is about, or null.
    void Write(LogLevel level, const TftpPeer* pPeer, std::string_view strText);
    void Flush();

private:
    std::FILE* m_pFile = nullptr;
};
