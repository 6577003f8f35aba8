/*
 * Writes the server's reports to standard output, standard error and an optional log file when no
 * window shows them. Status and step texts go to stdout unless quiet, and to the log. Transfer
 * events go to the log, and with syslog levels also as journal lines on stdout. Message boxes go
 * to stderr. Both streams are fully buffered, so output appears on Flush, or when the destructor
 * calls it.
 */
#include "HeadlessReporter.h"

#include "TftpNames.h"
#include "TransferEventText.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// The log file's lines begin with the peer; the client's MAC and name follow the file.
std::string Subject(const TransferInfo& info) {
    return (info.direction == TransferDirection::Upload ? "Upload of " : "Download of ") +
           EscapeControlBytes(info.strFile) + ClientText(info);
}

} // namespace

HeadlessReporter::HeadlessReporter(bool bQuiet, LogFile* pLog) : m_bQuiet(bQuiet), m_pLog(pLog) {
    // 64 KiB for stdout, which carries a line per block, and 4 KiB for stderr. Until Flush, lines
    // may stay in these buffers.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
}

HeadlessReporter::~HeadlessReporter() {
    Flush();
}

void HeadlessReporter::WriteLine(std::FILE* pStream, LogLevel level, const std::string& strText) {
    if (!m_bSyslogLevels) {
        std::fwrite(strText.data(), 1, strText.size(), pStream);
        std::fputc('\n', pStream);
        return;
    }
    // The journal reads a level at the start of every line, so a text of several lines (the
    // bind failure's cause) gets it on each.
    const char* pLevel = level == LogLevel::Error ? "<3>" : level == LogLevel::Warn ? "<4>" : "<6>";
    std::string_view rest = strText;
    // Each line gets its own prefix. Example: "a\nb" gives "<6>a" and "<6>b", "a\n" gives only
    // "<6>a", and an empty text still gives one "<6>" line.
    do {
        const size_t nEnd = std::min(rest.find('\n'), rest.size());
        std::fputs(pLevel, pStream);
        std::fwrite(rest.data(), 1, nEnd, pStream);
        std::fputc('\n', pStream);
        rest.remove_prefix(std::min(nEnd + 1, rest.size()));
    } while (!rest.empty());
}

void HeadlessReporter::Status(const std::string& strText, const TftpPeer* pPeer) {
    // Quiet mutes only stdout here; the log still gets the text.
    if (!m_bQuiet)
        WriteLine(stdout, LogLevel::Info, strText);
    if (m_pLog)
        m_pLog->Write(LogLevel::Info, pPeer, strText);
}

void HeadlessReporter::Log(LogLevel level, const TftpPeer* pPeer, const std::string& strText) {
    if (m_pLog)
        m_pLog->Write(level, pPeer, strText);
}

void HeadlessReporter::SetStatusText(const std::string& strText) {
    Status(strText, nullptr);
}

void HeadlessReporter::SetTransferStatusText(const std::string& strText, const TftpPeer& peer) {
    // With syslog levels, transfer texts go only to the log and never to stdout.
    if (m_bSyslogLevels)
        Log(LogLevel::Info, &peer, strText);
    else
        Status(strText, &peer);
}

void HeadlessReporter::SetTransferStep(const StepText& step, const TftpPeer& peer) {
    // A line for every block: written straight out when standard output is all it goes to.
    char text[160];
    // The direct path is taken only without syslog levels or a log file; one byte is held back for
    // the newline.
    const size_t nLength =
        m_bSyslogLevels || m_pLog ? 0 : step.Write(std::span(text, sizeof text - 1));
    // A Write that returns 0 falls back to the full text path.
    if (nLength == 0) {
        SetTransferStatusText(step.Text(), peer);
        return;
    }
    if (!m_bQuiet) {
        text[nLength] = '\n';
        std::fwrite(text, 1, nLength + 1, stdout);
    }
}

void HeadlessReporter::ShowMessageBox(const std::string& strText) {
    // Message boxes go to stderr even when quiet.
    WriteLine(stderr, LogLevel::Error, strText);
    Log(LogLevel::Error, nullptr, strText);
}

void HeadlessReporter::Announce(const std::string& strText) {
    Report(LogLevel::Info, strText);
}

void HeadlessReporter::Report(LogLevel level, const std::string& strText) {
    // Announcements and reports go to stdout even when quiet.
    WriteLine(stdout, level, strText);
    Log(level, nullptr, strText);
}

void HeadlessReporter::OnTransferStarted(const TransferInfo& info) {
    if (m_bSyslogLevels)
        WriteLine(stdout, LogLevel::Info, m_journal.Started(info));
    // The text is built even without a log file, and Log then drops it. Progress and refusal check
    // for a log file before building theirs.
    Log(LogLevel::Info, &info.peer, Subject(info) + " started" + StartedSizeText(info));
}

void HeadlessReporter::OnTransferProgress(const TransferInfo& info) {
    if (m_pLog)
        Log(LogLevel::Info, &info.peer, Subject(info) + ": " + CountsText(info));
}

void HeadlessReporter::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                       TransferFailure failure, std::string_view strDetail) {
    if (m_bSyslogLevels)
        WriteLine(stdout, EndedLevel(outcome, info),
                  m_journal.Ended(info, outcome, failure, strDetail));
    Log(EndedLevel(outcome, info), &info.peer,
        Subject(info) + " " + EndedText(outcome, failure, strDetail) + ": " + CountsText(info));
}

void HeadlessReporter::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    if (m_bSyslogLevels)
        WriteLine(stdout, RefusedLevel(failure), TransferJournal::Refused(info, failure));
    if (m_pLog)
        Log(RefusedLevel(failure), &info.peer, Subject(info) + " refused: " + FailureName(failure));
}

void HeadlessReporter::Flush() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_pLog)
        m_pLog->Flush();
}
