#include "EngineOutbox.h"

#include "StatusText.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace {

// Reports the owner has not taken yet, beyond which a transfer's step texts are left out (and
// counted): an owner that cannot keep up (standard output blocked, say) must not let the server
// grow without bound. Every other report is kept.
constexpr size_t MAX_PENDING_BYTES = 16u << 20;

thread_local int64_t t_nReportTimeMs = 0;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

enum class EngineOutbox::Kind : uint8_t {
    Status,
    StepText,
    Box,
    Started,
    Progress,
    Ended,
    Refused
};

struct EngineOutbox::Header {
    Kind kind = Kind::Status;
    TransferDirection direction = TransferDirection::Download;
    TransferOutcome outcome = TransferOutcome::Finished;
    TransferFailure failure = TransferFailure::None;
    bool bSizeKnown = false;
    uint32_t nFirst = 0;  // length of the text (or file name) that follows the header
    uint32_t nSecond = 0; // length of the detail that follows that
    uint32_t nThird = 0;  // length of the serving folder that follows that
    int64_t nTimeMs = 0;  // when it was written, milliseconds since 1970
    TftpPeer peer;
    uint64_t nSize = 0;
    uint64_t nBytes = 0;
    uint32_t nResends = 0;
};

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

void EngineOutbox::Append(const Header& header, std::string_view strFirst,
                          std::string_view strSecond, std::string_view strThird) {
    if (header.kind == Kind::StepText &&
        m_writing.size() + m_nHandedBytes.load(std::memory_order_relaxed) > MAX_PENDING_BYTES) {
        ++m_nDropped;
        return;
    }
    if (m_nDropped != 0) {
        const std::string strNote =
            FormatStatus("%llu status lines were left out while they could not be shown",
                         static_cast<unsigned long long>(m_nDropped));
        m_nDropped = 0;
        Append(Header{}, strNote);
    }
    Header copy = header;
    copy.nFirst = static_cast<uint32_t>(strFirst.size());
    copy.nSecond = static_cast<uint32_t>(strSecond.size());
    copy.nThird = static_cast<uint32_t>(strThird.size());
    copy.nTimeMs = NowMs();
    m_writing.append(reinterpret_cast<const char*>(&copy), sizeof copy);
    m_writing.append(strFirst);
    m_writing.append(strSecond);
    m_writing.append(strThird);
}

void EngineOutbox::SetStatusText(const std::string& strText) {
    Append(Header{}, strText);
}

void EngineOutbox::SetTransferStatusText(const std::string& strText, const TftpPeer& peer) {
    Header header;
    header.kind = Kind::StepText;
    header.peer = peer;
    Append(header, strText);
}

void EngineOutbox::ShowMessageBox(const std::string& strText) {
    Header header;
    if (!m_bBoxesModal || !m_bBoxOpen.exchange(true))
        header.kind = Kind::Box;
    Append(header, strText);
}

void EngineOutbox::AppendEvent(Kind kind, const TransferInfo& info, TransferOutcome outcome,
                               TransferFailure failure, std::string_view strDetail) {
    Header header;
    header.kind = kind;
    header.direction = info.direction;
    header.outcome = outcome;
    header.failure = failure;
    header.bSizeKnown = info.bSizeKnown;
    header.peer = info.peer;
    header.nSize = info.nSize;
    header.nBytes = info.nBytes;
    header.nResends = info.nResends;
    Append(header, info.strFile, strDetail, info.strFolder);
}

void EngineOutbox::OnTransferStarted(const TransferInfo& info) {
    AppendEvent(Kind::Started, info, {}, {}, {});
}

void EngineOutbox::OnTransferProgress(const TransferInfo& info) {
    AppendEvent(Kind::Progress, info, {}, {}, {});
}

void EngineOutbox::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                   TransferFailure failure, std::string_view strDetail) {
    AppendEvent(Kind::Ended, info, outcome, failure, strDetail);
}

void EngineOutbox::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    AppendEvent(Kind::Refused, info, {}, failure, {});
}

void EngineOutbox::Publish(Clock::time_point now, bool bNow) {
    if (m_writing.empty() || (!bNow && now - m_lastWake < PUBLISH_PERIOD))
        return;
    // Each thread keeps its own buffer; only the one between them changes hands, under the lock.
    {
        std::lock_guard lock(m_mutex);
        m_handed.append(m_writing);
        m_nHandedBytes.store(m_handed.size(), std::memory_order_relaxed);
    }
    m_writing.clear();
    m_lastWake = now;
    if (!m_bWakePending.exchange(true) && m_nWakeFd >= 0) {
        const uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_nWakeFd, &nOne, sizeof nOne);
    }
}

bool EngineOutbox::Drain(IStatusSink* pSink, ITransferObserver* pObserver, bool bLatestStepOnly) {
    if (m_nWakeFd >= 0) {
        uint64_t nCount = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_nWakeFd, &nCount, sizeof nCount);
    }
    // Cleared before taking: what is handed over after this wakes the owner again.
    m_bWakePending.store(false);
    {
        std::lock_guard lock(m_mutex);
        m_draining.assign(m_handed);
        m_handed.clear();
        m_nHandedBytes.store(0, std::memory_order_relaxed);
    }
    if (m_draining.empty())
        return false;

    std::optional<std::string> box;
    std::optional<std::pair<std::string, TftpPeer>> step;
    for (size_t nAt = 0; nAt + sizeof(Header) <= m_draining.size();) {
        Header header;
        std::memcpy(&header, m_draining.data() + nAt, sizeof header);
        nAt += sizeof header;
        const std::string_view strFirst(m_draining.data() + nAt, header.nFirst);
        nAt += header.nFirst;
        const std::string_view strSecond(m_draining.data() + nAt, header.nSecond);
        nAt += header.nSecond;
        const std::string_view strThird(m_draining.data() + nAt, header.nThird);
        nAt += header.nThird;
        t_nReportTimeMs = header.nTimeMs;

        TransferInfo info;
        info.peer = header.peer;
        info.strFile = strFirst;
        info.strFolder = strThird;
        info.direction = header.direction;
        info.bSizeKnown = header.bSizeKnown;
        info.nSize = header.nSize;
        info.nBytes = header.nBytes;
        info.nResends = header.nResends;
        switch (header.kind) {
        case Kind::Status:
            step.reset();
            if (pSink)
                pSink->SetStatusText(std::string(strFirst));
            break;
        case Kind::StepText:
            if (bLatestStepOnly)
                step.emplace(std::string(strFirst), header.peer);
            else if (pSink)
                pSink->SetTransferStatusText(std::string(strFirst), header.peer);
            break;
        case Kind::Box:
            if (m_bBoxesModal)
                box.emplace(strFirst);
            else if (pSink)
                pSink->ShowMessageBox(std::string(strFirst));
            break;
        case Kind::Started:
            if (pObserver)
                pObserver->OnTransferStarted(info);
            break;
        case Kind::Progress:
            if (pObserver)
                pObserver->OnTransferProgress(info);
            break;
        case Kind::Ended:
            if (pObserver)
                pObserver->OnTransferEnded(info, header.outcome, header.failure, strSecond);
            break;
        case Kind::Refused:
            if (pObserver)
                pObserver->OnTransferRefused(info, header.failure);
            break;
        }
    }
    m_draining.clear();
    t_nReportTimeMs = 0;
    if (step && pSink)
        pSink->SetTransferStatusText(step->first, step->second);
    if (box) {
        // A modal box runs a nested event loop, which may drain again: nothing of this batch is
        // in use by then.
        if (pSink)
            pSink->ShowMessageBox(*box);
        m_bBoxOpen.store(false);
    }
    return true;
}
