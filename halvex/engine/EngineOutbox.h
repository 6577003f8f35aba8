#pragma once

// What the server's thread reports, on its way to the thread that shows it. The server thread
// queues status texts and transfer events as reports of its own, with no lock; at most every
// PUBLISH_PERIOD it hands the queue over and wakes the owner through an event descriptor. The
// owner, on its own thread, drains what was handed over into its status sink and transfer
// observer. What waits for the owner is bounded (ReportBudget): an owner that falls behind gets
// counts instead of the reports it missed.

#include "ReportBudget.h"
#include "StatusSink.h"
#include "TransferObserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

    // Server thread: what the transfer table reports.
    void SetStatusText(const std::string& strText) override;
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override;
    void SetTransferStep(const StepText& step, const TftpPeer& peer) override;
    // The server's thread opens no box: its text is a status text.
    void ShowMessageBox(const std::string& strText) override { SetStatusText(strText); }
    void OnTransferStarted(const TransferInfo& info) override;
    void OnTransferProgress(const TransferInfo& info) override;
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override;
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override;

    // Server thread: a new round of the server's loop begins. Reports made in one round carry the
    // time the first of them was made; without rounds each carries its own.
    void NewRound() {
        m_bRounds = true;
        m_nRoundTimeMs = 0;
    }

    // Server thread: hands the reports over and wakes the owner when PUBLISH_PERIOD has passed
    // since the last wake (or bNow), and there is something new. Once the owner has caught up,
    // the counts of what it missed come first.
    void Publish(Clock::time_point now, bool bNow = false);

    // Server thread: the bytes of the reports the owner has not taken yet.
    size_t PendingBytes() const;

    // Owner thread: passes everything handed over so far to the sink and the observer (either may
    // be null), in order. With bLatestStepOnly a transfer's step texts that a later status text
    // replaces are skipped (the window shows only the newest; the console prints them all).
    // Returns whether anything was drained.
    bool Drain(IStatusSink* pSink, ITransferObserver* pObserver, bool bLatestStepOnly);

    // Owner thread, while Drain passes a report on: when the server's thread wrote it, in
    // milliseconds since 1970 (UTC); 0 outside Drain. A log stamps its lines with this, not with
    // the moment it was drained, which lags under load.
    static int64_t ReportTimeMs();

private:
    using Kind = ReportBudget::Kind;
    // One report as the server's thread made it; the event's TransferInfo points into its texts
    // once it is drained.
    struct Report {
        Kind kind = Kind::Status;
        std::string strText; // the status or box text, or the transfer's file name
        StepText step;       // a step text's words and numbers, when bStep
        bool bStep = false;
        std::string strDetail;
        std::string strFolder;
        TftpPeer peer;
        TransferDirection direction = TransferDirection::Download;
        TransferOutcome outcome = TransferOutcome::Finished;
        TransferFailure failure = TransferFailure::None;
        bool bSizeKnown = false;
        uint64_t nSize = 0;
        uint64_t nBytes = 0;
        uint32_t nResends = 0;
        std::optional<MacAddress> mac;
        std::string strUnit;
        bool bUnitHeard = false;
        std::string strOptions;
        int64_t nStartedMs = 0;
        int64_t nTimeMs = 0; // when it was made, milliseconds since 1970

        size_t Bytes() const;
        TransferInfo Info() const;
    };

    void Stamp(Report& report);
    // A step text's report, queued; null when it is left out.
    Report* NewStep(const TftpPeer& peer);
    void Queue(Report report);
    void QueueNotes();
    void QueueEvent(Kind kind, const TransferInfo& info, TransferOutcome outcome,
                    TransferFailure failure, std::string_view strDetail);
    void Pass(const Report& report, IStatusSink* pSink, ITransferObserver* pObserver) const;

    int m_nWakeFd = -1;

    // Server thread only.
    std::vector<Report> m_writing;
    size_t m_nWritingBytes = 0;
    Clock::time_point m_lastWake{};
    bool m_bRounds = false;
    int64_t m_nRoundTimeMs = 0;
    ReportBudget m_budget;

    std::mutex m_mutex;
    std::vector<Report> m_handed; // guarded by m_mutex
    std::atomic<size_t> m_nHandedBytes{0};

    std::atomic<bool> m_bWakePending{false};

    // Owner thread only.
    std::vector<Report> m_draining;
};
