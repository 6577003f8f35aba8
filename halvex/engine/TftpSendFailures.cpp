// Sends the system refused: noted while they come (during a send or a flush, when no transfer
// may go), judged and acted on at the next turn of the clock. A transfer whose sends fail for a
// reason that lasts ends at once with that reason; an ERROR could not reach its peer either.

#include "StatusText.h"
#include "TftpServer.h"

#include <cstring>

void TftpServer::OnSendFailed(const TftpPeer& peer, int nError) {
    m_failedSends.push_back({peer, nError});
}

void TftpServer::EndFailedSends() {
    if (m_failedSends.empty())
        return;
    std::vector<FailedSend> failed;
    failed.swap(m_failedSends);
    for (const FailedSend& send : failed) {
        if (m_sendPolicy.Judge(send.peer, send.nError, m_now) == SendVerdict::Passes)
            continue;
        const char* pReason = std::strerror(send.nError);
        Transfer* pTransfer = FindByPeer(send.peer);
        if (!pTransfer || pTransfer->Peer().nLocalPort != send.peer.nLocalPort) {
            ShowFromNetwork(
                FormatStatus("Cannot send to %s: %s", FormatPeer(send.peer).c_str(), pReason));
            continue;
        }
        Handle(pTransfer, [&](Transfer& t) {
            t.EndUnsendable(pReason);
            ShowStatus(FormatStatus("Cannot send to %s for %s of %s: %s; the transfer ended",
                                    FormatPeer(send.peer).c_str(), t.IsWrite() ? "write" : "read",
                                    ShownName(t.Name()).c_str(), pReason));
        });
    }
}
