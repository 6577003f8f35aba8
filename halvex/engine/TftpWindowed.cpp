// Transfers that negotiated options: the OACK, windows of blocks both ways (one block when no
// windowsize was asked) and their resends. A window runs from the first block the client has not
// acknowledged; the resend timer and the resend limit count per window.

#include "SourceFile.h"
#include "StatusText.h"
#include "TftpServer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

std::string Shown(std::string_view strName) {
    return EscapeControlBytes(strName);
}

// Joins the acknowledged options as "name value" pairs separated by ", ". For example, blksize
// 1428 and tsize 2048 give "blksize 1428, tsize 2048". Names are escaped but values are not.
std::string Summary(const NegotiatedOptions& negotiated) {
    std::string strText;
    for (const auto& [strName, strValue] : negotiated.acknowledged) {
        if (!strText.empty())
            strText += ", ";
        strText += Shown(strName) + " " + strValue;
    }
    return strText;
}

// Reads a 16-bit field in network byte order: the bytes 0x00 0x03 give 3.
uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

// Starts by clearing whatever an earlier request left in m_requested, so AcknowledgeOptions, which
// reads it later for this same request, sees only this request's options. With negotiation
// switched off nothing is read and the transfer stays plain. Only a malformed option list refuses
// the request: it is reported, answered with an option ERROR, and false tells the caller to go no
// further.
bool TftpServer::TakeRequestOptions(std::span<const uint8_t> request, std::string_view strName,
                                    bool bWrite, const TftpPeer& from) {
    m_requested = {};
    if (!m_bNegotiateOptions)
        return true;
    m_requested = ReadRequestOptions(request);
    if (!m_requested.bMalformed)
        return true;
    ReportRefused(strName, bWrite, from, TransferFailure::BadOptions);
    SendLongError(TFTP_ERR_OPTION, "Malformed option list", from);
    ShowStatus(FormatStatus("Malformed options in the request for %s from %s",
                            Shown(strName).c_str(), FormatPeer(from).c_str()));
    return false;
}

// Lets a DATA datagram longer than the plain protocol allows through only for a write of this same
// peer that negotiated options, and only up to the header plus the agreed block size. With blksize
// 1428, anything longer is still refused.
bool TftpServer::TakesLongDatagram(std::span<const uint8_t> datagram, const TftpPeer& from) const {
    if (datagram.size() < TFTP_HEADER_SIZE || GetU16(datagram.data()) != TFTP_DATA)
        return false;
    const TftpTransfer* pTransfer = FindTransfer(from);
    return pTransfer && pTransfer->bWrite && pTransfer->window.bNegotiated &&
           datagram.size() <= TFTP_HEADER_SIZE + pTransfer->window.nBlockSize;
}

// Returns false, so the transfer stays plain, when nothing was requested or nothing could be
// agreed; either way m_requested is used up here. The block size is bounded by a per-local-address
// path limit when one is set.
bool TftpServer::AcknowledgeOptions(TftpTransfer* pTransfer) {
    if (m_requested.options.empty())
        return false;
    const uint32_t nPathLimit =
        m_pPathLimit ? m_pPathLimit(pTransfer->peer.nLocalAddress) : TFTP_MAX_BLOCK_OPTION;
    const NegotiatedOptions negotiated =
        NegotiateOptions(m_requested, pTransfer->bWrite, pTransfer->nSize, nPathLimit);
    m_requested = {};
    if (!negotiated.Any())
        return false;
    TftpWindow& window = pTransfer->window;
    window.bNegotiated = true;
    // Only a read waits for ACK 0 before its first window. A write client answers the OACK with
    // DATA 1 directly.
    window.bOackPending = !pTransfer->bWrite;
    window.nBlockSize = negotiated.nBlockSize;
    window.nWindowSize = static_cast<uint16_t>(negotiated.nWindowSize);
    if (negotiated.nTimeoutSeconds != 0)
        window.nTimeoutTicks = static_cast<int32_t>(negotiated.nTimeoutSeconds) * 2;
    window.oack = BuildOackPacket(negotiated);
    for (const auto& [strName, strValue] : negotiated.acknowledged) {
        // Matches tsize without regard to case and at exactly five characters.
        if (strName.size() != 5 || ::strncasecmp(strName.c_str(), "tsize", 5) != 0)
            continue;
        window.bSizeAsked = true;
        // An upload's announced size lets the window show its progress.
        if (pTransfer->bWrite) {
            char* pEnd = nullptr;
            const unsigned long long nSize = std::strtoull(strValue.c_str(), &pEnd, 10);
            // The announced size is kept only when the whole value parsed as a decimal number:
            // "2048" gives 2048, while "20k" is ignored.
            if (pEnd != strValue.c_str() && *pEnd == '\0') {
                pTransfer->nSize = nSize;
                pTransfer->bSizeAnnounced = true;
            }
        }
    }
    // Recomputed for the agreed block size and cut to 16 bits: 1,000,000 bytes at blksize 1428
    // give 700.
    if (!pTransfer->bWrite)
        pTransfer->nBlockCount = static_cast<uint16_t>(pTransfer->nSize / window.nBlockSize);
    // Arms the timer, so an OACK that gets no answer is sent again by ResendWindow.
    pTransfer->nResendTicks = window.nTimeoutTicks;
    m_sender.SendTo(window.oack, pTransfer->peer);
    ShowStatus(FormatStatus("Options for %s: %s", Shown(pTransfer->strName).c_str(),
                            Summary(negotiated).c_str()));
    return true;
}

// Sends up to nWindowSize blocks starting at nBlockOffset, numbered from nBlock upward; the 16-bit
// cast wraps 65535 to 0. One shared buffer grows to the largest block size seen and is reused for
// every packet. For example, with blksize 512, window 4 and 1300 bytes left, it sends 512, 512 and
// 276 bytes; nSent becomes 3, bEnds is set and nLastLength is 276.
void TftpServer::SendWindow(TftpTransfer* pTransfer) {
    TftpWindow& window = pTransfer->window;
    const size_t nBlockSize = window.nBlockSize;
    if (m_windowBuffer.size() < TFTP_HEADER_SIZE + nBlockSize)
        m_windowBuffer.resize(TFTP_HEADER_SIZE + nBlockSize);
    uint8_t* pPacket = m_windowBuffer.data();
    window.nSent = 0;
    window.bEnds = false;
    for (uint16_t i = 0; i < window.nWindowSize; ++i) {
        const uint64_t nOffset = pTransfer->nBlockOffset + uint64_t{i} * nBlockSize;
        const size_t nRead =
            ReadBlockAt(*pTransfer, nOffset, nBlockSize, pPacket + TFTP_HEADER_SIZE);
        PutDataHeader(pPacket, static_cast<uint16_t>(pTransfer->nBlock + i));
        m_sender.SendTo({pPacket, TFTP_HEADER_SIZE + nRead}, pTransfer->peer);
        ++window.nSent;
        // The file ends with a block shorter than the agreed size, empty when its size is a
        // multiple of it.
        if (nRead < nBlockSize) {
            window.bEnds = true;
            window.nLastLength = static_cast<uint32_t>(nRead);
            break;
        }
    }
    pTransfer->nResendTicks = window.nTimeoutTicks;
}

void TftpServer::OnWindowAck(TftpTransfer* pTransfer, uint16_t nBlock) {
    TftpWindow& window = pTransfer->window;
    // Counts as progress only for an ACK that moves the window forward or answers the OACK. It
    // restarts the silence, life and resend-run counts.
    const auto Progress = [&] {
        pTransfer->nSilentTicks = 0;
        pTransfer->nLifeTicks = TFTP_LIFE_TICKS;
        pTransfer->bAnswered = true;
        window.nResendsInRow = 0;
        window.bRepeatAnswered = false;
    };
    // While the OACK is unanswered, only ACK 0 counts; any other ACK is ignored.
    if (window.bOackPending) {
        if (nBlock != 0) {
            ShowStatus(FormatStatus("Repeat ACK for %d", nBlock));
            return;
        }
        window.bOackPending = false;
        Progress();
        SendWindow(pTransfer);
        ShowStatus(FormatStatus("Fisrt Block of %s sent", Shown(pTransfer->strName).c_str()));
        return;
    }
    // How many blocks of the window this ACK covers: the client acknowledges the last block it
    // holds without a gap.
    const uint16_t nCovered = static_cast<uint16_t>(nBlock - (pTransfer->nBlock - 1));
    // With a window of one block, a duplicate ACK is never answered here and is left to the resend
    // timer.
    if (nCovered == 0 && window.nWindowSize > 1 && !window.bRepeatAnswered) {
        // The client holds none of the window: its first block was lost. Answered once per
        // window, so that late copies of an ACK cannot multiply windows.
        window.bRepeatAnswered = true;
        ++pTransfer->nRetries;
        pTransfer->nResends += window.nSent;
        SendWindow(pTransfer);
        ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", pTransfer->nBlock,
                                pTransfer->nRetries));
        return;
    }
    // An ACK beyond the last block sent, or one that covers nothing and was answered already,
    // changes nothing.
    if (nCovered == 0 || nCovered > window.nSent) {
        ShowStatus(FormatStatus("Repeat ACK for %d", nBlock));
        return;
    }
    Progress();
    if (window.bEnds && nCovered == window.nSent) {
        // For example, offset 5120, blksize 512, 3 blocks covered and a last length of 276 give
        // 5120 + 1024 + 276 = 6420 bytes.
        pTransfer->nBytes = pTransfer->nBlockOffset + uint64_t{nCovered - 1u} * window.nBlockSize +
                            window.nLastLength;
        EndTransfer(pTransfer, TransferOutcome::Finished);
        ShowStatus("Finished");
        return;
    }
    // Blocks after a gap the client reported go again in the next window.
    const bool bGap = nCovered < window.nSent;
    pTransfer->nResends += window.nSent - nCovered;
    pTransfer->nRetries += bGap;
    pTransfer->nBlock = static_cast<uint16_t>(pTransfer->nBlock + nCovered);
    pTransfer->nBlockOffset += uint64_t{nCovered} * window.nBlockSize;
    pTransfer->nBytes = pTransfer->nBlockOffset;
    SendWindow(pTransfer);
    if (bGap)
        ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", pTransfer->nBlock,
                                pTransfer->nRetries));
    else
        ShowStatus(FormatStatus("Sending %d of %d", nBlock, pTransfer->nBlockCount));
}

// Data longer than the agreed block size is dropped without any answer. Once the upload is done,
// only a repeat of its last block gets an answer.
void TftpServer::OnWindowData(TftpTransfer* pTransfer, const DecodedDatagram& datagram) {
    TftpWindow& window = pTransfer->window;
    if (datagram.data.size() > window.nBlockSize)
        return;
    if (!pTransfer->bDone && datagram.nBlock == static_cast<uint16_t>(pTransfer->nBlock + 1)) {
        StoreWindowBlock(pTransfer, datagram);
        return;
    }
    // How far past the next expected block this one lies, modulo 65536; below 0x8000 it lies
    // ahead. With 20 stored, DATA 23 gives 2, which is a gap. DATA 18 gives 65533, an old block
    // that is ignored unless it equals the last one stored.
    const uint16_t nAhead = static_cast<uint16_t>(datagram.nBlock - pTransfer->nBlock - 1);
    const bool bGap = !pTransfer->bDone && nAhead < 0x8000;
    // A gap: the client starts its next window after the last block stored, once asked. The
    // last block already stored: the client missed that ACK and sent its window again.
    if ((bGap && !window.bGapAnswered) || datagram.nBlock == pTransfer->nBlock) {
        window.bGapAnswered = bGap;
        window.nReceived = 0;
        SendAck(pTransfer->nBlock, pTransfer->peer);
        pTransfer->nResendTicks = window.nTimeoutTicks * 2;
        ++pTransfer->nResends;
        ShowStatus(FormatStatus("Reacknowledge Block %d", pTransfer->nBlock));
    }
}

void TftpServer::StoreWindowBlock(TftpTransfer* pTransfer, const DecodedDatagram& datagram) {
    TftpWindow& window = pTransfer->window;
    // The peer and the name are copied so that the ERROR and the status line do not read the
    // transfer after FailUpload has ended it.
    const TftpPeer peer = pTransfer->peer;
    if (!pTransfer->upload.Write(datagram.data)) {
        const int nError = errno;
        const std::string strName = pTransfer->strName;
        FailUpload(pTransfer, peer, nError);
        ShowStatus(FormatStatus("Write of %s failed at block %d: %s", Shown(strName).c_str(),
                                datagram.nBlock, std::strerror(nError)));
        return;
    }
    // Wraps from 65535 to 0 like the client's block numbers.
    const uint16_t nBlock = ++pTransfer->nBlock;
    pTransfer->nBytes += datagram.data.size();
    pTransfer->nResendTicks = window.nTimeoutTicks;
    pTransfer->nLifeTicks = TFTP_LIFE_TICKS;
    pTransfer->nSilentTicks = 0;
    pTransfer->bAnswered = true;
    window.nResendsInRow = 0;
    window.bGapAnswered = false;
    ++window.nReceived;

    if (datagram.data.size() == window.nBlockSize) {
        // Full blocks are acknowledged once per window: with a window of 8, after blocks 8, 16 and
        // so on.
        if (window.nReceived >= window.nWindowSize) {
            window.nReceived = 0;
            SendAck(nBlock, peer);
        }
        ShowStatus(FormatStatus("Write Block %d %d bytes", nBlock,
                                static_cast<int>(datagram.data.size())));
        return;
    }
    // A block shorter than the agreed size, even an empty one, ends the upload. The final ACK goes
    // out only after the file was committed; on failure the client gets the ERROR instead.
    if (!FinishUpload(pTransfer, peer, nBlock))
        return;
    SendAck(nBlock, peer);
    ShowStatus("Finished");
}

// The limit counts resends since the last progress, so a peer that keeps answering is never given
// up here.
void TftpServer::ResendWindow(TftpTransfer* pTransfer) {
    TftpWindow& window = pTransfer->window;
    const uint16_t nBlock = pTransfer->nBlock;
    if (window.nResendsInRow >= TFTP_RESEND_LIMIT) {
        // The client has answered none of the last resends: it is gone, and holds nothing here.
        const bool bWrite = pTransfer->bWrite;
        EndTransfer(pTransfer, TransferOutcome::GivenUp);
        ShowStatus(
            FormatStatus(bWrite ? "Reacknowledge Block %d fail" : "ReSent Block %d fail", nBlock));
        return;
    }
    ++window.nResendsInRow;
    ++pTransfer->nResends;
    // Until the peer answers at all, both directions repeat the OACK, since a write client answers
    // it with DATA 1.
    if (!pTransfer->bAnswered) {
        m_sender.SendTo(window.oack, pTransfer->peer);
        pTransfer->nResendTicks = window.nTimeoutTicks;
        ShowStatus(FormatStatus("Options for %s sent again", Shown(pTransfer->strName).c_str()));
        return;
    }
    if (pTransfer->bWrite) {
        // As for a plain upload, later ACKs wait longer than the client's own timer.
        window.nReceived = 0;
        SendAck(nBlock, pTransfer->peer);
        pTransfer->nResendTicks = window.nTimeoutTicks * 2;
        ShowStatus(FormatStatus("Reacknowledge Block %d", nBlock));
        return;
    }
    ++pTransfer->nRetries;
    // Together with the increment above, this counts every block of the window: a window of 4 adds
    // 4.
    pTransfer->nResends += window.nSent - 1u;
    SendWindow(pTransfer);
    ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", nBlock, pTransfer->nRetries));
}
