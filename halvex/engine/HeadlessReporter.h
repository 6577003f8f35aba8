#pragma once

// What the server without a window reports: status texts on stdout one line each (unless
// quiet), message-box texts on stderr, and with a log file every status text, box text and
// transfer event as a timestamped line. Written in bulk when the server is about to wait. For the
// journal (syslog levels) stdout gets each transfer's start, end and refusal at its level instead
// of the transfers' step texts.

#include "ClientDirectory.h"
#include "LogFile.h"
#include "StatusSink.h"
#include "TransferJournal.h"
#include "TransferObserver.h"

#include <cstdio>
#include <string>

class HeadlessReporter : public IStatusSink, public ITransferObserver {
public:
    HeadlessReporter(bool bQuiet, LogFile* pLog);
    ~HeadlessReporter() override;

    void SetStatusText(const std::string& strText) override;
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override;
    void SetTransferStep(const StepText& step, const TftpPeer& peer) override;
    void ShowMessageBox(const std::string& strText) override;

    void OnTransferStarted(const TransferInfo& info) override;
    void OnTransferProgress(const TransferInfo& info) override;
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override;
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override;

    // A line of the start: always on stdout, and in the log.
    void Announce(const std::string& strText);
    // A line about the server itself (a reload): always on stdout, and in the log, at its level.
    void Report(LogLevel level, const std::string& strText);
    // Every line on stdout and stderr begins with its syslog level ("<6>", "<4>", "<3>"), which
    // the journal takes for the line's priority, and transfers are told by their events. Off by
    // default.
    void SetSyslogLevels(bool bOn) { m_bSyslogLevels = bOn; }
    // Names the client of a refused request from what it knows (borrowed; null: unnamed).
    void SetClientDirectory(IClientDirectory* pDirectory) { m_pDirectory = pDirectory; }
    void Flush();

private:
    void Status(const std::string& strText, const TftpPeer* pPeer);
    void Log(LogLevel level, const TftpPeer* pPeer, const std::string& strText);
    void WriteLine(std::FILE* pStream, LogLevel level, const std::string& strText);

    bool m_bQuiet;
    LogFile* m_pLog;
    bool m_bSyslogLevels = false;
    IClientDirectory* m_pDirectory = nullptr;
    TransferJournal m_journal;
};
