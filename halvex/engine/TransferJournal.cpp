#include "TransferJournal.h"

#include "StatusText.h"
#include "TftpNames.h"
#include "TransferEventText.h"

namespace {

std::string Subject(const TransferInfo& info) {
    const uint32_t n = info.peer.nAddress;
    const bool bUpload = info.direction == TransferDirection::Upload;
    return (bUpload ? "Upload of " : "Download of ") + EscapeControlBytes(info.strFile) +
           FormatStatus(bUpload ? " from %u.%u.%u.%u:%u" : " for %u.%u.%u.%u:%u", n >> 24,
                        (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, info.peer.nPort);
}

} // namespace

std::string TransferJournal::Started(const TransferInfo& info, Clock::time_point now) {
    m_started[{info.peer.nAddress, info.peer.nPort}] = now;
    return Subject(info) + " started" + StartedSizeText(info);
}

std::string TransferJournal::Ended(const TransferInfo& info, TransferOutcome outcome,
                                   TransferFailure failure, std::string_view strDetail,
                                   Clock::time_point now) {
    std::string strTime;
    if (const auto found = m_started.find({info.peer.nAddress, info.peer.nPort});
        found != m_started.end()) {
        const std::chrono::duration<double> took = now - found->second;
        strTime = FormatStatus(" in %.1f s", took.count());
        m_started.erase(found);
    }
    return Subject(info) + " " + EndedText(outcome, failure, strDetail) + strTime + ": " +
           CountsText(info);
}

std::string TransferJournal::Refused(const TransferInfo& info, TransferFailure failure) {
    return Subject(info) + " refused: " + FailureName(failure);
}
