#pragma once

// What the server's thread reports, on its way to the thread that shows it. The server thread
// writes status texts, box texts and transfer events into a buffer of its own, with no lock and
// no allocation once the buffer has grown; at most every PUBLISH_PERIOD it hands the buffer over
// and wakes the owner through an event descriptor. The owner, on its own thread, drains what was
// handed over into its status sink and transfer observer.

#include "StatusSink.h"
#include "TransferObserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class EngineOutbox : public IStatusSink, public ITransferObserver {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds PUBLISH_PERIOD{50};

    EngineOutbox();
    ~EngineOutbox() override;
    EngineOutbox(const EngineOutbox&) = delete;
    EngineOutbox& operator=(const EngineOutbox&) = delete;

    // The descriptor that becomes readable when there is something to drain; -1 if none could be
    // made (then the owner must drain on a timer).
    int WakeDescriptor() const { return m_nWakeFd; }

    // With modal boxes (the window), a box text that comes while the previous box is still open
    // is shown as a status text, so a flood of bad packets never queues box after box. Without
    // (the console), every box text is a box.
    void SetBoxesModal(bool bModal) { m_bBoxesModal = bModal; }

    // Server thread: what the transfer table reports.
    void SetStatusText(const std::string& strText) override;
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override;
    void ShowMessageBox(const std::string& strText) override;
    void OnTransferStarted(const TransferInfo& info) override;
    void OnTransferProgress(const TransferInfo& info) override;
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override;
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override;

    // Server thread: hands the reports over and wakes the owner when PUBLISH_PERIOD has passed
    // since the last wake (or bNow), and there is something new.
    void Publish(Clock::time_point now, bool bNow = false);

    // Owner thread: passes everything handed over so far to the sink and the observer (either may
    // be null), in order. With bLatestStepOnly a transfer's step texts that a later status text
    // replaces are skipped (the window shows only the newest; the console prints them all). A box
    // is shown after the rest, and only then may the next one come. Returns whether anything was
    // drained.
    bool Drain(IStatusSink* pSink, ITransferObserver* pObserver, bool bLatestStepOnly);

    // Owner thread, while Drain passes a report on: when the server's thread wrote it, in
    // milliseconds since 1970 (UTC); 0 outside Drain. A log stamps its lines with this, not with
    // the moment it was drained, which lags under load.
    static int64_t ReportTimeMs();

private:
    enum class Kind : uint8_t;
    struct Header;

    void Append(const Header& header, std::string_view strFirst, std::string_view strSecond = {},
                std::string_view strThird = {});
    void AppendEvent(Kind kind, const TransferInfo& info, TransferOutcome outcome,
                     TransferFailure failure, std::string_view strDetail);

    int m_nWakeFd = -1;
    bool m_bBoxesModal = true;

    // Server thread only.
    std::string m_writing;
    Clock::time_point m_lastWake{};
    // Step texts left out while the owner fell behind by more than the bound below.
    uint64_t m_nDropped = 0;

    std::mutex m_mutex;
    std::string m_handed; // guarded by m_mutex
    std::atomic<size_t> m_nHandedBytes{0};

    std::atomic<bool> m_bWakePending{false};
    std::atomic<bool> m_bBoxOpen{false};

    // Owner thread only.
    std::string m_draining;
};
