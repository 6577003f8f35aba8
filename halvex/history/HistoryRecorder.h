#pragma once

// Turns the server's transfer events into history rows, on the owner's thread: one row per ended
// transfer and per refused request. Starts and progress are not history.

#include "HistoryRow.h"
#include "HistorySink.h"
#include "TransferObserver.h"

#include <cstdint>
#include <functional>
#include <string_view>

// "finished", "failed", "given up", "peer error", "replaced", "size probe", "shut down".
const char* HistoryResultName(TransferOutcome outcome);
HistoryRow EndedRow(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                    std::string_view strDetail, int64_t nNowMs);
HistoryRow RefusedRow(const TransferInfo& info, TransferFailure failure, int64_t nNowMs);

int64_t HistoryNowMs();

class HistoryRecorder : public ITransferObserver {
public:
    explicit HistoryRecorder(IHistorySink& sink, std::function<int64_t()> clock = HistoryNowMs);

    void OnTransferStarted(const TransferInfo&) override {}
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override;
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override;

private:
    IHistorySink& m_sink;
    std::function<int64_t()> m_clock;
};
