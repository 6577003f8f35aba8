/*
 * Builds the journal lines about transfers. Started records the start time under the peer's
 * address and port. Ended looks that time up to add the elapsed seconds and then forgets it, and
 * an Ended without a matching Started gets no time. Refused keeps no state, so it is static.
 */
#include "TransferJournal.h"

#include "StatusText.h"
#include "TftpNames.h"
#include "TransferEventText.h"

namespace {

std::string Subject(const TransferInfo& info) {
    const bool bUpload = info.direction == TransferDirection::Upload;
    // Uploads read "from" the peer and downloads "for" it.
    return (bUpload ? "Upload of " : "Download of ") + EscapeControlBytes(info.strFile) +
           (bUpload ? " from " : " for ") + FormatPeer(info.peer) + ClientText(info);
}

} // namespace

std::string TransferJournal::Started(const TransferInfo& info, Clock::time_point now) {
    // A second start from the same address and port overwrites the earlier time.
    m_started[{info.peer.address, info.peer.nPort}] = now;
    return Subject(info) + " started" + StartedSizeText(info);
}

std::string TransferJournal::Ended(const TransferInfo& info, TransferOutcome outcome,
                                   TransferFailure failure, std::string_view strDetail,
                                   Clock::time_point now) {
    std::string strTime;
    if (const auto found = m_started.find({info.peer.address, info.peer.nPort});
        found != m_started.end()) {
        // For example, a difference of 0.43 s prints as " in 0.4 s".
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
