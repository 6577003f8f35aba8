/*
 * Implements the transfer table. Each datagram is decoded and matched to a transfer, either by the
 * local port it arrived at (when per-transfer ports exist) or by its sender. It is then passed to
 * that transfer through Handle, whose AfterHandling removes a transfer that has ended or folds its
 * deadline into m_nNextDue. Advance drives the clock in a fixed order: noted send failures first,
 * then due deadlines, then progress at most every PROGRESS_PERIOD_MS. m_transfers owns the
 * transfers, and m_byPort holds borrowed pointers to them by local port; Insert and Remove keep
 * the two in step.
 */
#include "TftpServer.h"

#include "StatusSink.h"
#include "StatusText.h"

#include <algorithm>
#include <limits>

// The fallback status sink, used whenever no sink was set; while it is null, status texts are
// dropped.
IStatusSink* g_pStatusWnd = nullptr;

namespace {

constexpr Millis PROGRESS_PERIOD_MS = 500;
// As m_nNextDue it means that no deadline is pending; being the largest value, any std::min
// against a real deadline replaces it.
constexpr Millis NEVER = std::numeric_limits<Millis>::max();

} // namespace

TftpServer::TftpServer(IDatagramSender& sender) : m_sender(sender) {
    // An empty table has no deadline; with the member's default of 0, the first Advance would walk
    // the table for nothing.
    m_nNextDue = NEVER;
    // Registers for OnSendFailed; the destructor withdraws it so the sender cannot call a
    // destroyed server.
    m_sender.SetFailureSink(this);
}

TftpServer::~TftpServer() {
    m_sender.SetFailureSink(nullptr);
}

void TftpServer::SetSettings(const ServerSettings& settings) {
    m_settings = settings;
}

void TftpServer::ReportSettings() {
    for (size_t i = 0; i < m_settings.readDirs.size(); ++i) {
        if (IsBlankDirectory(m_settings.readDirs[i]))
            ShowStatus(FormatStatus("Read directory %zu is empty and is skipped", i + 1));
    }
    if (m_settings.bEnableWrite && IsBlankDirectory(m_settings.strWriteDir))
        ShowStatus("Writes are enabled but no write directory is set: uploads are refused");
}

void TftpServer::ShowStatus(const std::string& strText) {
    if (IStatusSink* pSink = Sink())
        pSink->SetStatusText(strText);
}

void TftpServer::ShowStatus(const std::string& strText, const TftpPeer& about) {
    if (IStatusSink* pSink = Sink())
        pSink->SetTransferStatusText(strText, about);
}

void TftpServer::ShowStep(const StepText& step, const TftpPeer& about) {
    if (IStatusSink* pSink = Sink())
        pSink->SetTransferStep(step, about);
}

void TftpServer::ShowFromNetwork(const std::string& strText) {
    // Not a box: anyone on the network could take the user's keyboard with one datagram.
    if (IStatusSink* pSink = Sink())
        pSink->SetStatusText(strText);
}

void TftpServer::ShutDown() {
    while (!m_transfers.empty())
        Handle(m_transfers.back().get(), [](Transfer& t) { t.ShutDown(); });
}

uint32_t TftpServer::ActiveTransfers() const {
    uint32_t n = 0;
    for (const auto& pTransfer : m_transfers)
        n += pTransfer->Holding();
    return n;
}

Transfer* TftpServer::FindByPeer(const TftpPeer& peer) const {
    for (const auto& pTransfer : m_transfers) {
        // Ended transfers are skipped, so a new request from the same peer is never matched to
        // one.
        if (pTransfer->Peer().Matches(peer) && !pTransfer->Ended())
            return pTransfer.get();
    }
    return nullptr;
}

Transfer* TftpServer::FindByPort(uint16_t nPort) const {
    const auto it = m_byPort.find(nPort);
    return it == m_byPort.end() || it->second->Ended() ? nullptr : it->second;
}

void TftpServer::Insert(std::unique_ptr<Transfer> pTransfer) {
    if (pTransfer->Peer().nLocalPort != 0)
        m_byPort[pTransfer->Peer().nLocalPort] = pTransfer.get();
    m_transfers.push_back(std::move(pTransfer));
}

void TftpServer::Remove(Transfer* pTransfer) {
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                                 [pTransfer](const auto& p) { return p.get() == pTransfer; });
    if (it == m_transfers.end())
        return;
    // A port-0 transfer has no entry, so this erase does nothing for it.
    m_byPort.erase(pTransfer->Peer().nLocalPort);
    // An unfinished upload's temporary file goes with it, and so does its port.
    std::swap(*it, m_transfers.back());
    m_transfers.pop_back();
}

void TftpServer::AfterHandling(Transfer* pTransfer) {
    if (pTransfer->Ended())
        Remove(pTransfer);
    else if (m_transfers.size() == 1)
        // The only transfer's deadline moves later with every answer: the server's thread then
        // sleeps until that deadline, not until an earlier one that has gone.
        m_nNextDue = pTransfer->Deadline();
    else
        m_nNextDue = std::min(m_nNextDue, pTransfer->Deadline());
}

// On a length beyond the buffer the datagram is dropped unread.
void TftpServer::HandleDatagram(std::span<uint8_t> buffer, size_t nLength, const TftpPeer& from) {
    if (nLength > buffer.size())
        return;
    // Only the bytes received are read: what lies after them is an earlier datagram's.
    const std::span<const uint8_t> received = buffer.first(nLength);
    const DecodedDatagram datagram = DecodeDatagram(received);
    // Without an opcode nothing is looked up; such a datagram is always treated as arriving at the
    // server's port.
    if (datagram.fault == DatagramFault::NoOpcode) {
        OnMalformed(datagram, nLength, from, false);
        return;
    }
    // With per-transfer ports, the server's own port (0) carries only requests, so no transfer is
    // looked up there; without them, the sender alone identifies the transfer.
    const bool bTransferPort = m_pPorts && from.nLocalPort != 0;
    Transfer* pTransfer = bTransferPort ? FindByPort(from.nLocalPort)
                          : m_pPorts    ? nullptr
                                        : FindByPeer(from);
    // Oversize datagrams are dropped, except DATA for a found transfer that fits within its
    // LongestData.
    if (nLength > TFTP_MAX_DATAGRAM &&
        !(pTransfer && datagram.nOpcode == TFTP_DATA && nLength <= pTransfer->LongestData()))
        return;
    // A datagram at a port no live transfer holds is dropped without a reply.
    if (bTransferPort && !pTransfer)
        return;
    if (bTransferPort && !pTransfer->Peer().Matches(from)) {
        // Only the peer that learnt the port from the transfer's first answer may use it.
        if (datagram.nOpcode != TFTP_ERROR)
            SendError(5, "Unknown transfer ID", from);
        ShowStatus(FormatStatus("Ignored a packet from %s at the port of a transfer with %s",
                                FormatPeer(from).c_str(), FormatPeer(pTransfer->Peer()).c_str()));
        return;
    }
    // Other decoding faults are handled only after the port check, so a stranger at a transfer's
    // port gets code 5 rather than the malformed handling.
    if (datagram.fault != DatagramFault::None) {
        OnMalformed(datagram, nLength, from, bTransferPort);
        return;
    }
    switch (datagram.nOpcode) {
    case TFTP_RRQ:
    case TFTP_WRQ:
        // A request arriving at a transfer's own port is ignored.
        if (!bTransferPort)
            OnRequest(received, datagram.strFileName, datagram.nOpcode == TFTP_WRQ, from);
        break;
    case TFTP_DATA:
        // Heard is called before the direction check, so even a DATA sent to a download counts as
        // hearing from the peer.
        if (pTransfer && bTransferPort)
            pTransfer->Heard();
        if (pTransfer && pTransfer->IsWrite())
            Handle(pTransfer, [&](Transfer& t) { t.OnData(datagram.nBlock, datagram.data); });
        break;
    case TFTP_ACK:
        if (pTransfer && bTransferPort)
            pTransfer->Heard();
        if (pTransfer && !pTransfer->IsWrite())
            Handle(pTransfer, [&](Transfer& t) { t.OnAck(datagram.nBlock); });
        break;
    case TFTP_ERROR: {
        const std::string strText = FormatStatus("Received Error #%x from %s: %s",
                                                 datagram.nErrorCode, FormatPeer(from).c_str(),
                                                 EscapeControlBytes(datagram.strErrorText).c_str());
        if (!pTransfer) {
            ShowFromNetwork(strText);
            break;
        }
        // The peer has ended its transfer; an upload's partial file goes with it.
        Handle(pTransfer, [&](Transfer& t) {
            t.OnPeerError(datagram.nErrorCode, datagram.strErrorText);
            ShowStatus(strText, t.Peer());
        });
        break;
    }
    default:
        ShowFromNetwork(
            FormatStatus("Unknown Opcode %x from %s", datagram.nOpcode, FormatPeer(from).c_str()));
        break;
    }
}

void TftpServer::Advance(Millis now) {
    // The clock never goes back: a now earlier than m_now is ignored.
    m_now = std::max(m_now, now);
    // Send failures are handled first, before any deadline, so a transfer ended by one does not
    // also resend.
    EndFailedSends();
    if (m_now >= m_nNextDue) {
        // Recomputed below from the transfers that are not yet due; a transfer that was handled
        // contributes its new deadline through AfterHandling.
        m_nNextDue = NEVER;
        // Indexed: a transfer that ends is swapped with the last one.
        for (size_t i = 0; i < m_transfers.size();) {
            Transfer* pTransfer = m_transfers[i].get();
            if (pTransfer->Deadline() <= m_now) {
                Handle(pTransfer, [](Transfer& t) { t.OnDeadline(); });
                // When the handled transfer was removed, the last transfer has moved into slot i,
                // so i stays. Example: with three transfers, if slot 1 ends, the former slot 2 is
                // checked next; if the removed one was last, i equals the size and the loop stops.
                if (i < m_transfers.size() && m_transfers[i].get() != pTransfer)
                    continue;
            } else {
                m_nNextDue = std::min(m_nNextDue, pTransfer->Deadline());
            }
            ++i;
        }
    }
    if (m_now >= m_nNextTick) {
        // Progress is reported from here, at most once a tick, never from the block handling.
        for (const auto& pTransfer : m_transfers)
            pTransfer->ReportProgress();
        // The next tick is counted from now, not from the previous tick, so a late Advance reports
        // progress once and never in a burst.
        m_nNextTick = m_now + PROGRESS_PERIOD_MS;
    }
}

Millis TftpServer::NextDeadline() const {
    // Pending failures make Advance due at once.
    if (!m_failedSends.empty())
        return m_now;
    return std::min(m_nNextDue, m_nNextTick);
}

void TftpServer::Send(std::span<const uint8_t> packet, const TftpPeer& to) {
    m_sender.SendTo(packet, to);
}

std::span<uint8_t> TftpServer::PacketBuffer(size_t nSize) {
    // The buffer only grows, and one buffer serves every call, so a returned span is valid only
    // until the next call that enlarges it.
    if (m_packet.size() < nSize)
        m_packet.resize(nSize);
    return {m_packet.data(), nSize};
}

void TftpServer::SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to) {
    // Stack buffer sized for the largest plain error packet; BuildErrorPacket returns how many
    // bytes it filled.
    uint8_t packet[TFTP_ERROR_PACKET_SIZE];
    const size_t n = BuildErrorPacket(packet, nCode, strText);
    m_sender.SendTo({packet, n}, to);
}

void TftpServer::SendLongError(uint16_t nCode, std::string_view strText, const TftpPeer& to) {
    // Sized for the header, the longest long text and one terminating byte.
    uint8_t packet[TFTP_HEADER_SIZE + TFTP_MAX_LONG_ERROR_TEXT + 1];
    const size_t n = BuildErrorTextPacket(packet, nCode, strText);
    m_sender.SendTo({packet, n}, to);
}

void TftpServer::ReportStarted(const TransferInfo& info) {
    // Events are dropped when no observer is set; the same holds in the two report methods below.
    if (m_pObserver)
        m_pObserver->OnTransferStarted(info);
}

void TftpServer::ReportProgress(const TransferInfo& info) {
    if (m_pObserver)
        m_pObserver->OnTransferProgress(info);
}

void TftpServer::ReportEnded(const TransferInfo& info, TransferOutcome outcome,
                             TransferFailure failure, std::string_view strDetail) {
    if (m_pObserver)
        m_pObserver->OnTransferEnded(info, outcome, failure, strDetail);
}
