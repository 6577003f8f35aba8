/*
 * Carries reports from the server thread to the owner's thread in three vectors. The server thread
 * appends to m_writing without a lock and stamps each report with a wall-clock time. Publish moves
 * that vector into m_handed under the mutex and signals the event descriptor once per wake. Drain,
 * on the owner thread, swaps m_handed into m_draining and passes each report to the observer
 * (transfer events) or to the status sink (texts). m_nHandedBytes lets the server thread compute
 * PendingBytes without the lock, for ReportBudget's admission checks.
 */
#include "EngineOutbox.h"

#include "StatusText.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace {

// Set only on the draining thread, for each report in turn, so that the sink can read the server's
// stamp through ReportTimeMs.
thread_local int64_t t_nReportTimeMs = 0;

// Uses wall-clock time, because report stamps end up in logs. Publish's pacing uses the steady
// Clock instead.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// An estimate of what a report keeps alive: the struct plus its string lengths, without spare
// capacity.
size_t EngineOutbox::Report::Bytes() const {
    return sizeof(Report) + strText.size() + strDetail.size() + strFolder.size() + strUnit.size() +
           strOptions.size();
}

TransferInfo EngineOutbox::Report::Info() const {
    TransferInfo info;
    info.peer = peer;
    info.strFile = strText;
    info.strFolder = strFolder;
    info.direction = direction;
    info.bSizeKnown = bSizeKnown;
    info.nSize = nSize;
    info.nBytes = nBytes;
    info.nResends = nResends;
    info.mac = mac;
    info.strUnit = strUnit;
    info.bUnitHeard = bUnitHeard;
    info.strOptions = strOptions;
    info.nStartedMs = nStartedMs;
    return info;
}

// Without an event descriptor the owner drains on a timer.
#if defined(__linux__)
EngineOutbox::EngineOutbox() : m_nWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
#else
EngineOutbox::EngineOutbox() = default;
#endif

EngineOutbox::~EngineOutbox() {
    if (m_nWakeFd >= 0)
        ::close(m_nWakeFd);
}

int64_t EngineOutbox::ReportTimeMs() {
    return t_nReportTimeMs;
}

size_t EngineOutbox::PendingBytes() const {
    return m_nWritingBytes + m_nHandedBytes.load(std::memory_order_relaxed);
}

// Budget notes skip Admit: they are the counts that stand in for reports already dropped.
void EngineOutbox::QueueNotes() {
    for (std::string& strNote : m_budget.TakeNotes()) {
        Report note;
        note.strText = std::move(strNote);
        Stamp(m_writing.emplace_back(std::move(note)));
    }
}

// Within a round, only the first report reads the clock and later ones share its time. Without
// rounds every report reads it.
void EngineOutbox::Stamp(Report& report) {
    if (!m_bRounds || m_nRoundTimeMs == 0)
        m_nRoundTimeMs = NowMs();
    report.nTimeMs = m_nRoundTimeMs;
    m_nWritingBytes += report.Bytes();
}

void EngineOutbox::Queue(Report report) {
    if (m_budget.Admit(report.kind, PendingBytes()))
        Stamp(m_writing.emplace_back(std::move(report)));
}

void EngineOutbox::SetStatusText(const std::string& strText) {
    Report report;
    report.strText = strText;
    Queue(std::move(report));
}

// The pointer is into m_writing and is valid only until the next report is added, so callers fill
// it at once.
EngineOutbox::Report* EngineOutbox::NewStep(const TftpPeer& peer) {
    // A transfer writes one for every block: made in place, with no report to move.
    if (!m_budget.Admit(Kind::StepText, PendingBytes()))
        return nullptr;
    Report& report = m_writing.emplace_back();
    report.kind = Kind::StepText;
    report.peer = peer;
    Stamp(report);
    return &report;
}

void EngineOutbox::SetTransferStatusText(const std::string& strText, const TftpPeer& peer) {
    if (Report* pReport = NewStep(peer))
        pReport->strText = strText;
}

void EngineOutbox::SetTransferStep(const StepText& step, const TftpPeer& peer) {
    // Kept as words and numbers: the text is written only where it is shown.
    if (Report* pReport = NewStep(peer)) {
        pReport->step = step;
        pReport->bStep = true;
    }
}

void EngineOutbox::QueueEvent(Kind kind, const TransferInfo& info, TransferOutcome outcome,
                              TransferFailure failure, std::string_view strDetail) {
    if (!m_budget.Admit(kind, PendingBytes(), &info, failure, outcome))
        return;
    Report report;
    report.kind = kind;
    report.strText = info.strFile;
    report.strDetail = strDetail;
    report.strFolder = info.strFolder;
    report.peer = info.peer;
    report.direction = info.direction;
    report.outcome = outcome;
    report.failure = failure;
    report.bSizeKnown = info.bSizeKnown;
    report.nSize = info.nSize;
    report.nBytes = info.nBytes;
    report.nResends = info.nResends;
    report.mac = info.mac;
    report.strUnit = info.strUnit;
    report.bUnitHeard = info.bUnitHeard;
    report.strOptions = info.strOptions;
    report.nStartedMs = info.nStartedMs;
    Stamp(m_writing.emplace_back(std::move(report)));
}

void EngineOutbox::OnTransferStarted(const TransferInfo& info) {
    QueueEvent(Kind::Started, info, {}, {}, {});
}

void EngineOutbox::OnTransferProgress(const TransferInfo& info) {
    QueueEvent(Kind::Progress, info, {}, {}, {});
}

void EngineOutbox::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                   TransferFailure failure, std::string_view strDetail) {
    QueueEvent(Kind::Ended, info, outcome, failure, strDetail);
}

void EngineOutbox::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    QueueEvent(Kind::Refused, info, {}, failure, {});
}

void EngineOutbox::Publish(Clock::time_point now, bool bNow) {
    // Notes are queued only while pending bytes are at most half the budget, which leaves room for
    // the reports that follow them.
    if (m_budget.HasNotes() && PendingBytes() <= ReportBudget::MAX_PENDING_BYTES / 2)
        QueueNotes();
    if (m_writing.empty() || (!bNow && now - m_lastWake < PUBLISH_PERIOD))
        return;
    // Each thread keeps its own queue; only the one between them changes hands, under the lock.
    {
        std::lock_guard lock(m_mutex);
        // Swapping an empty handed queue avoids moving each report; otherwise the new ones are
        // appended after those the owner has not taken.
        if (m_handed.empty())
            m_handed.swap(m_writing);
        else
            std::move(m_writing.begin(), m_writing.end(), std::back_inserter(m_handed));
        m_nHandedBytes.fetch_add(m_nWritingBytes, std::memory_order_relaxed);
    }
    m_writing.clear();
    m_nWritingBytes = 0;
    m_lastWake = now;
    // Only the first Publish after a Drain writes to the descriptor, and the flag stays set until
    // Drain clears it.
    if (!m_bWakePending.exchange(true) && m_nWakeFd >= 0) {
        const uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_nWakeFd, &nOne, sizeof nOne);
    }
}

void EngineOutbox::Pass(const Report& report, IStatusSink* pSink,
                        ITransferObserver* pObserver) const {
    // Transfer events go only to the observer and return. Status and step texts fall through to
    // the sink.
    switch (report.kind) {
    case Kind::Status:
    case Kind::StepText:
        break;
    case Kind::Started:
        if (pObserver)
            pObserver->OnTransferStarted(report.Info());
        return;
    case Kind::Progress:
        if (pObserver)
            pObserver->OnTransferProgress(report.Info());
        return;
    case Kind::Ended:
        if (pObserver)
            pObserver->OnTransferEnded(report.Info(), report.outcome, report.failure,
                                       report.strDetail);
        return;
    case Kind::Refused:
        if (pObserver)
            pObserver->OnTransferRefused(report.Info(), report.failure);
        return;
    }
    if (!pSink)
        return;
    if (report.kind == Kind::Status)
        pSink->SetStatusText(report.strText);
    else if (report.kind == Kind::StepText && report.bStep)
        pSink->SetTransferStep(report.step, report.peer);
    else
        pSink->SetTransferStatusText(report.strText, report.peer);
}

bool EngineOutbox::Drain(IStatusSink* pSink, ITransferObserver* pObserver, bool bLatestStepOnly) {
    if (m_nWakeFd >= 0) {
        uint64_t nCount = 0;
        // Reading empties the eventfd counter. The descriptor is non-blocking, so a read that
        // finds nothing does not wait.
        [[maybe_unused]] const ssize_t n = ::read(m_nWakeFd, &nCount, sizeof nCount);
    }
    // Cleared before taking: what is handed over after this wakes the owner again.
    m_bWakePending.store(false);
    {
        std::lock_guard lock(m_mutex);
        // m_draining is empty from the last Drain, so the swap also leaves m_handed empty and
        // reuses its storage.
        m_draining.swap(m_handed);
        m_nHandedBytes.store(0, std::memory_order_relaxed);
    }
    if (m_draining.empty())
        return false;

    // The newest step text, when only that is shown, waits until the rest is passed on.
    const Report* pStep = nullptr;
    // pStep is one slot for the whole drain, whichever peer a step belongs to. A later step
    // replaces it, and a status text drops it without passing it on.
    for (const Report& report : m_draining) {
        t_nReportTimeMs = report.nTimeMs;
        if (report.kind == Kind::Status)
            pStep = nullptr;
        if (report.kind == Kind::StepText && bLatestStepOnly)
            pStep = &report;
        else
            Pass(report, pSink, pObserver);
    }
    t_nReportTimeMs = 0;
    if (pStep)
        Pass(*pStep, pSink, pObserver);
    m_draining.clear();
    return true;
}
