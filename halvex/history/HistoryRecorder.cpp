#include "HistoryRecorder.h"

#include "NetAddress.h"

#include <chrono>
#include <string>
#include <utility>

namespace {

HistoryRow CommonRow(const TransferInfo& info, int64_t nNowMs) {
    HistoryRow row;
    row.nEndedMs = nNowMs;
    row.nStartedMs = info.nStartedMs > 0 ? info.nStartedMs : nNowMs;
    row.strAddress = AddressText(info.peer.address, info.peer.nInterface);
    row.nPort = info.peer.nPort;
    if (info.mac)
        row.strMac = MacText(*info.mac);
    row.strUnit = info.strUnit;
    row.bUpload = info.direction == TransferDirection::Upload;
    row.strFile = info.strFile;
    row.strFolder = info.strFolder;
    if (info.bSizeKnown)
        row.nSize = info.nSize;
    row.nBytes = info.nBytes;
    row.nResends = info.nResends;
    row.strOptions = info.strOptions;
    return row;
}

std::string Joined(std::string_view strFirst, std::string_view strSecond) {
    if (strFirst.empty())
        return std::string(strSecond);
    if (strSecond.empty())
        return std::string(strFirst);
    return std::string(strFirst) + ": " + std::string(strSecond);
}

} // namespace

const char* HistoryResultName(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
        return "finished";
    case TransferOutcome::Failed:
        return "failed";
    case TransferOutcome::GivenUp:
        return "given up";
    case TransferOutcome::PeerError:
        return "peer error";
    case TransferOutcome::Replaced:
        return "replaced";
    case TransferOutcome::SizeProbe:
        return "size probe";
    case TransferOutcome::ShutDown:
        return "shut down";
    }
    return "failed";
}

HistoryRow EndedRow(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                    std::string_view strDetail, int64_t nNowMs) {
    HistoryRow row = CommonRow(info, nNowMs);
    row.strResult = HistoryResultName(outcome);
    switch (outcome) {
    case TransferOutcome::GivenUp:
        row.strReason = "the peer was silent";
        break;
    case TransferOutcome::Replaced:
        row.strReason = "a new request from the same port";
        break;
    default:
        row.strReason = Joined(FailureName(failure), strDetail);
        break;
    }
    return row;
}

HistoryRow RefusedRow(const TransferInfo& info, TransferFailure failure, int64_t nNowMs) {
    HistoryRow row = CommonRow(info, nNowMs);
    // Nothing ran: the request's start is its refusal.
    row.nStartedMs = nNowMs;
    row.strResult = "refused";
    row.strReason = FailureName(failure);
    return row;
}

int64_t HistoryNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HistoryRecorder::HistoryRecorder(IHistorySink& sink, std::function<int64_t()> clock)
    : m_sink(sink), m_clock(std::move(clock)) {}

void HistoryRecorder::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                      TransferFailure failure, std::string_view strDetail) {
    m_sink.Offer(EndedRow(info, outcome, failure, strDetail, m_clock()));
}

void HistoryRecorder::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    m_sink.Offer(RefusedRow(info, failure, m_clock()));
}
