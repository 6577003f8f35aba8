#include "HeadlessReporter.h"

#include "StatusText.h"
#include "TftpNames.h"

#include <cinttypes>
#include <cstdio>

namespace {

std::string Subject(const TransferInfo& info) {
    return (info.direction == TransferDirection::Upload ? "Upload of " : "Download of ") +
           EscapeControlBytes(info.strFile);
}

std::string Counts(const TransferInfo& info) {
    if (info.bSizeKnown)
        return FormatStatus("%" PRIu64 " of %" PRIu64 " bytes, %" PRIu32 " resends", info.nBytes,
                            info.nSize, info.nResends);
    return FormatStatus("%" PRIu64 " bytes, %" PRIu32 " resends", info.nBytes, info.nResends);
}

LogLevel LevelOf(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
    case TransferOutcome::Replaced:
        return LogLevel::Info;
    case TransferOutcome::Failed:
        return LogLevel::Error;
    default:
        return LogLevel::Warn;
    }
}

} // namespace

HeadlessReporter::HeadlessReporter(bool bQuiet, LogFile* pLog) : m_bQuiet(bQuiet), m_pLog(pLog) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
}

HeadlessReporter::~HeadlessReporter() {
    Flush();
}

void HeadlessReporter::Status(const std::string& strText, const TftpPeer* pPeer) {
    if (!m_bQuiet) {
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        std::fputc('\n', stdout);
    }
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
    Status(strText, &peer);
}

void HeadlessReporter::ShowMessageBox(const std::string& strText) {
    std::fwrite(strText.data(), 1, strText.size(), stderr);
    std::fputc('\n', stderr);
    Log(LogLevel::Error, nullptr, strText);
}

void HeadlessReporter::Announce(const std::string& strText) {
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    std::fputc('\n', stdout);
    Log(LogLevel::Info, nullptr, strText);
}

void HeadlessReporter::OnTransferStarted(const TransferInfo& info) {
    if (!m_pLog)
        return;
    std::string strText = Subject(info) + " started";
    if (info.bSizeKnown)
        strText += FormatStatus(", %" PRIu64 " bytes", info.nSize);
    Log(LogLevel::Info, &info.peer, strText);
}

void HeadlessReporter::OnTransferProgress(const TransferInfo& info) {
    if (m_pLog)
        Log(LogLevel::Info, &info.peer, Subject(info) + ": " + Counts(info));
}

void HeadlessReporter::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                       TransferFailure failure, std::string_view strDetail) {
    if (!m_pLog)
        return;
    std::string strText = Subject(info) + " " + OutcomeName(outcome);
    if (failure != TransferFailure::None)
        strText += std::string(", ") + FailureName(failure);
    if (!strDetail.empty())
        strText += " (" + EscapeControlBytes(strDetail) + ")";
    Log(LevelOf(outcome), &info.peer, strText + ": " + Counts(info));
}

void HeadlessReporter::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    if (m_pLog)
        Log(failure == TransferFailure::NoDescriptors ? LogLevel::Error : LogLevel::Warn,
            &info.peer, Subject(info) + " refused: " + FailureName(failure));
}

void HeadlessReporter::Flush() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_pLog)
        m_pLog->Flush();
}
