#include "ReadTransfer.h"

#include "StatusText.h"
#include "TftpPacket.h"

#include <algorithm>
#include <cstring>

namespace {
// Enough for a client whose ACKs of the blocks it took ahead were all lost too, a few at most.
constexpr uint16_t AHEAD_LIMIT = 4;
// Probes before blocks go ahead: each one finds a client that acknowledges what it never got,
// unless it is lost.
constexpr uint16_t PROBES = 2;
} // namespace

ReadTransfer::ReadTransfer(ITransferHost& host, TransferRequest request, ITransferPorts* pPorts,
                           SourceFile file)
    : Transfer(host, request, pPorts), m_file(std::move(file)) {
    m_nBlockCount = m_file.Size() / m_nBlockSize;
}

TransferInfo ReadTransfer::Info() const {
    TransferInfo info = Transfer::Info();
    info.bSizeKnown = true;
    info.nSize = m_file.Size();
    return info;
}

void ReadTransfer::Start() {
    if (Negotiated()) {
        m_bOackPending = true;
        SendOack();
        m_clock.Sent(Now());
        return;
    }
    if (SendWindow())
        m_clock.Sent(Now());
}

void ReadTransfer::OnRepeatedRequest() {
    if (!TakesRepeatedRequest())
        return;
    if (m_bOackPending)
        SendOack();
    else
        SendWindow();
}

std::optional<size_t> ReadTransfer::SendBlock(uint16_t nIndex) {
    const std::span<uint8_t> packet = m_host.PacketBuffer(TFTP_HEADER_SIZE + m_nBlockSize);
    const uint64_t nOffset = m_nBaseOffset + uint64_t{nIndex} * m_nBlockSize;
    const SourceRead read = m_file.Read(nOffset, m_nBlockSize, packet.data() + TFTP_HEADER_SIZE);
    if (read.fault != SourceFault::None) {
        FailRead(read, nOffset / m_nBlockSize + 1);
        return std::nullopt;
    }
    PutDataHeader(packet.data(), static_cast<uint16_t>(m_nBase + nIndex));
    Send(packet.first(TFTP_HEADER_SIZE + read.nLength));
    return read.nLength;
}

void ReadTransfer::FailRead(const SourceRead& read, uint64_t nBlock) {
    const bool bChanged = read.fault == SourceFault::Changed;
    const char* pReason = bChanged ? "file changed while being sent" : std::strerror(read.nError);
    SendLongError(TFTP_ERR_UNDEFINED,
                  bChanged ? "File changed while being sent" : "File read failed");
    End(TransferOutcome::Failed, bChanged ? TransferFailure::Changed : TransferFailure::ReadFailed,
        bChanged ? std::string_view() : std::string_view(pReason));
    ShowStatus(FormatStatus("Read of %s failed at block %llu: %s", ShownName(m_strName).c_str(),
                            static_cast<unsigned long long>(nBlock), pReason));
}

bool ReadTransfer::SendWindow(uint16_t nBlocks) {
    m_nSent = 0;
    for (uint16_t i = 0; i < nBlocks; ++i) {
        const std::optional<size_t> nRead = SendBlock(i);
        if (!nRead)
            return false;
        ++m_nSent;
        // The file ends with a block shorter than the agreed size, empty when its size is a
        // multiple of it.
        if (*nRead < m_nBlockSize)
            break;
    }
    m_nReach = std::max(m_nReach, m_nSent);
    m_nWindowSentAt = Now();
    return true;
}

bool ReadTransfer::TakesHint() const {
    const Millis now = Now();
    return !m_bPreviousResent && now - m_nWindowSentAt >= m_clock.Timeout() / 2 &&
           (m_nLastHint < 0 || now - m_nLastHint >= m_clock.Timeout());
}

void ReadTransfer::ResendOnHint(Millis now) {
    m_nLastHint = now;
    m_bWindowResent = true;
    m_clock.MarkResent(now);
    ++m_nRetries;
    ++m_nResends;
    if (!SendBlock(0))
        return;
    ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", m_nBase, m_nRetries));
}

void ReadTransfer::OnAck(uint16_t nBlock) {
    const Millis now = Now();
    if (m_bOackPending) {
        if (nBlock != 0) {
            ShowStatus(FormatStatus("Repeat ACK for %d", nBlock));
            return;
        }
        m_bOackPending = false;
        m_clock.Progress(now);
        if (!SendWindow())
            return;
        m_clock.Sent(now);
        ShowStatus(FormatStatus("Fisrt Block of %s sent", ShownName(m_strName).c_str()));
        return;
    }
    // How many blocks of the window this ACK covers: the client acknowledges the last block it
    // holds without a gap.
    const uint16_t nCovered = static_cast<uint16_t>(nBlock - (m_nBase - 1));
    if (nCovered == 0 && TakesHint()) {
        ResendOnHint(now);
        return;
    }
    if (nCovered == 0 || nCovered > m_nReach) {
        // Just past what was sent (a probe, or past what went ahead): a block never sent.
        m_bAcksUnsent =
            m_bAcksUnsent || (nCovered > m_nReach && nCovered <= m_nReach + AHEAD_LIMIT + 2u);
        ShowStatus(FormatStatus("Repeat ACK for %d", nBlock));
        return;
    }
    m_clock.Progress(now);
    // The file's blocks, the last one short (empty when the size is a multiple of the block).
    const uint64_t nFileBlocks = m_file.Size() / m_nBlockSize + 1;
    if (m_nBaseOffset / m_nBlockSize + nCovered >= nFileBlocks) {
        m_nBytes = m_file.Size();
        End(TransferOutcome::Finished);
        ShowStatus("Finished");
        return;
    }
    m_bPreviousResent = m_bWindowResent;
    m_bWindowResent = false;
    // Blocks after a gap the client reported go again in the next window.
    const bool bGap = nCovered < m_nSent;
    if (bGap)
        m_nResends += m_nSent - nCovered;
    m_nReach = static_cast<uint16_t>(m_nReach - nCovered);
    m_nRetries += bGap;
    m_nBase = static_cast<uint16_t>(m_nBase + nCovered);
    m_nBaseOffset += uint64_t{nCovered} * m_nBlockSize;
    m_nBytes = m_nBaseOffset;
    m_bSkipsCopies = m_bSkipsCopies || (m_nAhead > 0 && nCovered > m_nWindowSize);
    m_nAhead = 0;
    m_nCopies = 0;
    if (!SendWindow())
        return;
    m_clock.Sent(now);
    if (bGap)
        ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", m_nBase, m_nRetries));
    else
        ShowStep({"Sending ", static_cast<long>(m_nBaseOffset / m_nBlockSize), " of ",
                  static_cast<long>(m_nBlockCount)});
}

void ReadTransfer::OnPeerError(uint16_t nCode, std::string_view strText) {
    if (m_bOackPending && m_bSizeAsked && nCode == TFTP_ERR_OPTION)
        End(TransferOutcome::SizeProbe, TransferFailure::None, strText);
    else
        Transfer::OnPeerError(nCode, strText);
}

bool ReadTransfer::CopyGoesAhead() const {
    return CopiesReachPast() && m_nProbes >= PROBES &&
           (m_nCopies > 0 || m_bSkipsCopies || m_clock.PeerTimerSightings() >= 2);
}

bool ReadTransfer::CopyGoesWithProbe() const {
    // The probe must be a block of the file, with data: an empty one would end it.
    return CopiesReachPast() && m_nProbes < PROBES && m_nCopies == 0 &&
           m_file.Size() > m_nBaseOffset + 2u * m_nBlockSize;
}

void ReadTransfer::OnDeadline() {
    const Millis now = Now();
    const Expiry expiry = m_clock.Expire(now);
    if (expiry == Expiry::Wait)
        return;
    if (expiry == Expiry::GiveUp) {
        // The client has answered none of the last resends: it is gone, and holds nothing here.
        End(TransferOutcome::GivenUp);
        ShowStatus(FormatStatus("ReSent Block %d fail", m_nBase));
        return;
    }
    ++m_nResends;
    if (m_bOackPending) {
        SendOack();
        ShowStatus(FormatStatus("Options for %s sent again", ShownName(m_strName).c_str()));
        return;
    }
    ++m_nRetries;
    m_nResends += m_nSent - 1u;
    m_bWindowResent = true;
    ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", m_nBase, m_nRetries));
    if (CopyGoesAhead())
        m_nAhead = std::min<uint16_t>(m_nAhead + 1, AHEAD_LIMIT);
    const bool bProbe = CopyGoesWithProbe();
    ++m_nCopies;
    if (!SendWindow(static_cast<uint16_t>(m_nWindowSize + m_nAhead)))
        return;
    if (bProbe && SendBlock(2))
        ++m_nProbes;
}
