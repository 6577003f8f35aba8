/*
 * Appends lines to a file that Open opened: Write puts a UTC stamp, the level and, with a peer,
 * its address before the text; Flush pushes buffered lines out, and the destructor closes the
 * file.
 */
#include "LogFile.h"

#include "TftpNames.h"

#include <ctime>

LogFile::~LogFile() {
    if (m_pFile)
        std::fclose(m_pFile);
}

bool LogFile::Open(const std::string& strPath) {
    // Appends, creating the file; the glibc "e" flag sets close-on-exec.
    m_pFile = std::fopen(strPath.c_str(), "ae");
    if (m_pFile)
        std::setvbuf(m_pFile, nullptr, _IOFBF, 1 << 16);
    return m_pFile != nullptr;
}

void LogFile::Write(LogLevel level, const TftpPeer* pPeer, std::string_view strText) {
    if (!m_pFile)
        return;
    // A text of several lines becomes several log lines, so each one starts with its time.
    if (const size_t nBreak = strText.find('\n'); nBreak != std::string_view::npos) {
        Write(level, pPeer, strText.substr(0, nBreak));
        Write(level, pPeer, strText.substr(nBreak + 1));
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    static const char* const LEVELS[] = {"INFO", "WARN", "ERROR"};
    // Nanoseconds 123456789 print as ".123Z".
    std::fprintf(m_pFile, "%s.%03ldZ %s ", stamp, now.tv_nsec / 1000000,
                 LEVELS[static_cast<int>(level)]);
    if (pPeer)
        std::fprintf(m_pFile, "%s ", FormatPeer(*pPeer).c_str());
    std::fwrite(strText.data(), 1, strText.size(), m_pFile);
    std::fputc('\n', m_pFile);
}

void LogFile::Flush() {
    if (m_pFile)
        std::fflush(m_pFile);
}
