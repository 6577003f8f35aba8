#include "TftpServer.h"

#include "SourceFile.h"
#include "StatusSink.h"
#include "StatusText.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

IStatusSink* g_pStatusWnd = nullptr;

namespace {

// A name as it may appear in one status line.
std::string Shown(std::string_view strName) {
    return EscapeControlBytes(strName);
}

} // namespace

TftpServer::TftpServer(IDatagramSender& sender) : m_sender(sender) {}

TftpServer::~TftpServer() {
    while (m_pHead)
        RemoveTransfer(m_pHead);
}

void TftpServer::SetSettings(const int* pWritesEnabled, const std::string* pWriteDir,
                             const std::vector<std::string>* pReadDirs) {
    m_pWritesEnabled = pWritesEnabled;
    m_pWriteDir = pWriteDir;
    m_pReadDirs = pReadDirs;
}

void TftpServer::SetLimits(const TransferLimits& limits) {
    m_limits = limits;
}

void TftpServer::ReportSettings() {
    if (m_pReadDirs) {
        for (size_t i = 0; i < m_pReadDirs->size(); ++i) {
            if (IsBlankDirectory((*m_pReadDirs)[i]))
                ShowStatus(FormatStatus("Read directory %zu is empty and is skipped", i + 1));
        }
    }
    if (m_pWritesEnabled && *m_pWritesEnabled != 0 &&
        (!m_pWriteDir || IsBlankDirectory(*m_pWriteDir)))
        ShowStatus("Writes are enabled but no write directory is set: uploads are refused");
}

void TftpServer::ShowStatus(const std::string& strText) {
    IStatusSink* pSink = m_pSink ? m_pSink : g_pStatusWnd;
    if (!pSink)
        return;
    if (m_bAbout)
        pSink->SetTransferStatusText(strText, m_about);
    else
        pSink->SetStatusText(strText);
}

void TftpServer::ShowFromNetwork(const std::string& strText) {
    // Not a box: anyone on the network could take the user's keyboard with one datagram.
    if (IStatusSink* pSink = m_pSink ? m_pSink : g_pStatusWnd)
        pSink->SetStatusText(strText);
}

void TftpServer::ShutDown() {
    while (TftpTransfer* pTransfer = m_pHead) {
        if (!pTransfer->bDone)
            SendLongError(TFTP_ERR_UNDEFINED, "The server is shutting down", pTransfer->peer);
        // An upload's partial file goes with its transfer.
        EndTransfer(pTransfer, TransferOutcome::ShutDown);
    }
}

void TftpServer::ShowBox(const std::string& strText) {
    IStatusSink* pSink = m_pSink ? m_pSink : g_pStatusWnd;
    if (!pSink)
        return;
    // A flood of such packets would otherwise nest one modal box inside the next without bound.
    if (m_bBoxOpen) {
        pSink->SetStatusText(strText);
        return;
    }
    m_bBoxOpen = true;
    pSink->ShowMessageBox(strText);
    m_bBoxOpen = false;
}

void TftpServer::HandleDatagram(std::span<uint8_t> buffer, size_t nLength, const TftpPeer& from) {
    if (nLength == 0 || nLength > buffer.size() - TFTP_FILL_SIZE ||
        (nLength > TFTP_MAX_DATAGRAM && !TakesLongDatagram(buffer.first(nLength), from)))
        return;
    const DecodedDatagram datagram = DecodeDatagram(buffer, nLength);
    // Restored after: a message box below may handle other datagrams in a nested event loop.
    const TftpPeer previousAbout = m_about;
    const bool bPreviousAbout = m_bAbout;
    m_about = from;
    m_bAbout = true;
    switch (datagram.nOpcode) {
    case TFTP_RRQ:
        if (TakeRequestOptions(buffer.first(nLength), datagram.strFileName, false, from))
            OnReadRequest(datagram.strFileName, from);
        break;
    case TFTP_WRQ:
        if (TakeRequestOptions(buffer.first(nLength), datagram.strFileName, true, from))
            OnWriteRequest(datagram.strFileName, from);
        break;
    case TFTP_DATA:
        OnData(datagram, from);
        break;
    case TFTP_ACK:
        OnAck(datagram, from);
        break;
    case TFTP_ERROR:
        OnPeerError(datagram, from);
        break;
    default:
        ShowFromNetwork(
            FormatStatus("Unknown Opcode %x from %s", datagram.nOpcode, FormatPeer(from).c_str()));
        break;
    }
    m_about = previousAbout;
    m_bAbout = bPreviousAbout;
}

void TftpServer::Insert(TftpTransfer* pTransfer) {
    pTransfer->pNext = m_pHead;
    m_pHead = pTransfer;
    ++m_nActive;
}

TftpTransfer* TftpServer::FindTransfer(const TftpPeer& peer) const {
    TftpTransfer* pTransfer = m_pHead;
    while (pTransfer && !pTransfer->peer.Matches(peer))
        pTransfer = pTransfer->pNext;
    return pTransfer;
}

void TftpServer::SendAck(uint16_t nBlock, const TftpPeer& to) {
    uint8_t packet[TFTP_HEADER_SIZE];
    const size_t n = BuildAckPacket(packet, nBlock);
    m_sender.SendTo({packet, n}, to);
}

void TftpServer::SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to) {
    uint8_t packet[TFTP_ERROR_PACKET_SIZE];
    const size_t n = BuildErrorPacket(packet, nCode, strText);
    m_sender.SendTo({packet, n}, to);
}

void TftpServer::SendLongError(uint16_t nCode, std::string_view strText, const TftpPeer& to) {
    uint8_t packet[TFTP_HEADER_SIZE + TFTP_MAX_LONG_ERROR_TEXT + 1];
    const size_t n = BuildErrorTextPacket(packet, nCode, strText);
    m_sender.SendTo({packet, n}, to);
}

bool TftpServer::AnswerRepeatedRequest(std::string_view strName, bool bWrite,
                                       const TftpPeer& from) {
    TftpTransfer* pTransfer = FindTransfer(from);
    if (!pTransfer)
        return false;
    if (!pTransfer->bDone && pTransfer->bWrite == bWrite && pTransfer->strName == strName) {
        // The peer did not hear the first answer; the transfer answers again, once it has
        // moved on its peer has heard it and the request is stale.
        if (!pTransfer->bAnswered) {
            if (pTransfer->window.bNegotiated) {
                m_sender.SendTo(pTransfer->window.oack, from);
            } else if (bWrite) {
                SendAck(0, from);
            } else {
                pTransfer->bEof = false;
                SendNextBlock(pTransfer);
            }
        }
        return true;
    }
    EndTransfer(pTransfer, TransferOutcome::Replaced);
    return false;
}

void TftpServer::OnReadRequest(std::string_view strName, const TftpPeer& from) {
    const std::string strFile(strName);
    if (HasControlBytes(strFile)) {
        ReportRefused(strFile, false, from, TransferFailure::NotFound);
        SendError(TFTP_ERR_NOT_FOUND, "File not found", from);
        ShowStatus(FormatStatus("Unknown File %s", Shown(strFile).c_str()));
        return;
    }
    if (AnswerRepeatedRequest(strFile, false, from) || !AdmitRequest(strFile, "read", from))
        return;

    int nFd = -1;
    uint64_t nSize = 0;
    FileOpenResult result = FileOpenResult::Failed;
    const std::string* pFolder = nullptr;
    if (m_pReadDirs) {
        for (const std::string& strDir : *m_pReadDirs) {
            pFolder = &strDir;
            // A blank entry would resolve names against the root of the file system.
            if (IsBlankDirectory(strDir))
                continue;
            const std::string strPath = BuildTransferPath(strDir, strFile);
            if (strPath.empty())
                break;
            result = OpenSourceFile(strPath, nFd, nSize);
            if (result != FileOpenResult::Failed)
                break;
        }
    }
    if (result == FileOpenResult::NoDescriptors) {
        RefuseForDescriptors(strFile, false, from);
        return;
    }
    if (result != FileOpenResult::Opened) {
        ReportRefused(strFile, false, from, TransferFailure::NotFound);
        SendError(TFTP_ERR_NOT_FOUND, "File not found", from);
        ShowStatus(FormatStatus("Unknown File %s", Shown(strFile).c_str()));
        return;
    }
    auto* pTransfer = new TftpTransfer;
    pTransfer->nFd = nFd;
    pTransfer->strName = strFile;
    pTransfer->strFolder = *pFolder;
    pTransfer->nBlock = 1;
    pTransfer->nBlockCount = static_cast<uint16_t>(nSize / TFTP_BLOCK_SIZE);
    pTransfer->nSize = nSize;
    pTransfer->peer = from;
    Insert(pTransfer);
    ReportStarted(*pTransfer);
    if (AcknowledgeOptions(pTransfer))
        return;
    SendNextBlock(pTransfer);
    ShowStatus(FormatStatus("Fisrt Block of %s sent", Shown(strFile).c_str()));
}

void TftpServer::OnWriteRequest(std::string_view strName, const TftpPeer& from) {
    const std::string strFile(strName);
    const bool bRefused = !m_pWritesEnabled || *m_pWritesEnabled == 0 || !m_pWriteDir ||
                          IsBlankDirectory(*m_pWriteDir) || HasControlBytes(strFile);
    if (bRefused) {
        ReportRefused(strFile, true, from, TransferFailure::Refused);
        SendError(TFTP_ERR_WRITE_DENIED, "Write not permitted", from);
        ShowStatus(FormatStatus("Write Rejected for %s", Shown(strFile).c_str()));
        return;
    }
    if (AnswerRepeatedRequest(strFile, true, from) || !AdmitRequest(strFile, "write", from))
        return;

    auto* pTransfer = new TftpTransfer;
    const std::optional<std::string> strRelative = TransferRelativeName(strFile);
    const FileOpenResult result =
        strRelative ? pTransfer->upload.Begin(*m_pWriteDir, *strRelative) : FileOpenResult::Failed;
    if (result != FileOpenResult::Opened) {
        delete pTransfer;
        if (result == FileOpenResult::NoDescriptors) {
            RefuseForDescriptors(strFile, true, from);
            return;
        }
        ReportRefused(strFile, true, from, TransferFailure::Refused);
        SendError(TFTP_ERR_OPEN_FAILED, "File Open Failed", from);
        ShowStatus(FormatStatus("File Open Failedfor %s", Shown(strFile).c_str()));
        return;
    }
    pTransfer->strName = strFile;
    pTransfer->nBlock = 0;
    pTransfer->bWrite = true;
    pTransfer->peer = from;
    Insert(pTransfer);
    ShowStatus(FormatStatus("Write File for %s", Shown(strFile).c_str()));
    const bool bOack = AcknowledgeOptions(pTransfer);
    // After the options: the size the client announced is known from the start.
    ReportStarted(*pTransfer);
    if (!bOack)
        SendAck(0, from);
}

void TftpServer::OnData(const DecodedDatagram& datagram, const TftpPeer& from) {
    TftpTransfer* pTransfer = FindTransfer(from);
    if (!pTransfer || !pTransfer->bWrite)
        return;
    if (pTransfer->window.bNegotiated)
        return OnWindowData(pTransfer, datagram);
    // Block numbers wrap after 65535 as the clients' do, so uploads have no size limit.
    if (!pTransfer->bDone && datagram.nBlock == static_cast<uint16_t>(pTransfer->nBlock + 1)) {
        StoreBlock(pTransfer, datagram, from);
    } else if (datagram.nBlock == pTransfer->nBlock) {
        // The ACK of this block was lost: acknowledge it again at once, store nothing.
        SendAck(pTransfer->nBlock, from);
        pTransfer->nResendTicks = TFTP_REACK_TICKS;
        ++pTransfer->nResends;
        ShowStatus(FormatStatus("Reacknowledge Block %d", pTransfer->nBlock));
    }
}

void TftpServer::StoreBlock(TftpTransfer* pTransfer, const DecodedDatagram& datagram,
                            const TftpPeer& from) {
    if (!pTransfer->upload.Write(datagram.data)) {
        const int nError = errno;
        const std::string strName = pTransfer->strName;
        FailUpload(pTransfer, from, nError);
        ShowStatus(FormatStatus("Write of %s failed at block %d: %s", Shown(strName).c_str(),
                                static_cast<uint16_t>(datagram.nBlock), std::strerror(nError)));
        return;
    }
    const uint16_t nBlock = ++pTransfer->nBlock;
    pTransfer->nBytes += datagram.data.size();
    pTransfer->nResendTicks = TFTP_RESEND_TICKS;
    pTransfer->nLifeTicks = TFTP_LIFE_TICKS;
    pTransfer->nSilentTicks = 0;
    pTransfer->bAnswered = true;

    std::string strStatus;
    if (datagram.data.size() >= TFTP_BLOCK_SIZE) {
        strStatus =
            FormatStatus("Write Block %d %d bytes", nBlock, static_cast<int>(datagram.data.size()));
    } else {
        if (!FinishUpload(pTransfer, from, nBlock))
            return;
        strStatus = "Finished";
    }
    SendAck(nBlock, from);
    ShowStatus(strStatus);
}

void TftpServer::OnAck(const DecodedDatagram& datagram, const TftpPeer& from) {
    TftpTransfer* pTransfer = FindTransfer(from);
    if (!pTransfer || pTransfer->bWrite)
        return;
    if (pTransfer->window.bNegotiated)
        return OnWindowAck(pTransfer, datagram.nBlock);
    if (datagram.nBlock != pTransfer->nBlock) {
        ShowStatus(FormatStatus("Repeat ACK for %d", datagram.nBlock));
        return;
    }
    const uint16_t nAcked = pTransfer->nBlock;
    const uint16_t nBlockCount = pTransfer->nBlockCount;
    const bool bLast = pTransfer->bEof;
    pTransfer->nBlock = static_cast<uint16_t>(pTransfer->nBlock + 1);
    pTransfer->nBlockOffset += pTransfer->nBlockLength;
    pTransfer->nBytes = pTransfer->nBlockOffset;
    pTransfer->nSilentTicks = 0;
    pTransfer->nLifeTicks = TFTP_LIFE_TICKS;
    pTransfer->bAnswered = true;
    SendNextBlock(pTransfer);
    if (bLast)
        ShowStatus("Finished");
    else
        ShowStatus(FormatStatus("Sending %d of %d", nAcked, nBlockCount));
}

void TftpServer::OnPeerError(const DecodedDatagram& datagram, const TftpPeer& from) {
    const std::string strText =
        FormatStatus("Received Error #%x from %s: %s", datagram.nErrorCode,
                     FormatPeer(from).c_str(), Shown(datagram.strErrorText).c_str());
    TftpTransfer* pTransfer = FindTransfer(from);
    if (!pTransfer) {
        ShowFromNetwork(strText);
        return;
    }
    // The peer has ended its transfer; an upload's partial file goes with it. Boot firmware asks
    // for the size alone (tsize) and ends with ERROR 8 after the OACK, before every download.
    const TftpWindow& window = pTransfer->window;
    const bool bSizeProbe = !pTransfer->bWrite && window.bOackPending && window.bSizeAsked &&
                            datagram.nErrorCode == TFTP_ERR_OPTION;
    EndTransfer(pTransfer, bSizeProbe ? TransferOutcome::SizeProbe : TransferOutcome::PeerError,
                TransferFailure::None, datagram.strErrorText);
    ShowStatus(strText);
}

void TftpServer::SendNextBlock(TftpTransfer* pTransfer) {
    if (pTransfer->bEof) {
        EndTransfer(pTransfer, TransferOutcome::Finished);
        return;
    }
    const size_t nRead = ReadBlock(*pTransfer, m_sendBuffer + TFTP_HEADER_SIZE);
    pTransfer->nBlockLength = static_cast<uint32_t>(nRead);
    pTransfer->nResendTicks = TFTP_RESEND_TICKS;
    const size_t nPacket =
        BuildDataPacket(m_sendBuffer, pTransfer->nBlock, {m_sendBuffer + TFTP_HEADER_SIZE, nRead});
    m_sender.SendTo({m_sendBuffer, nPacket}, pTransfer->peer);
    if (nRead < TFTP_BLOCK_SIZE)
        pTransfer->bEof = true;
}

void TftpServer::RemoveTransfer(TftpTransfer* pTransfer) {
    if (m_pHead == pTransfer) {
        m_pHead = pTransfer->pNext;
    } else {
        TftpTransfer* pPrev = m_pHead;
        while (pPrev && pPrev->pNext != pTransfer)
            pPrev = pPrev->pNext;
        if (!pPrev)
            return;
        pPrev->pNext = pTransfer->pNext;
    }
    if (!pTransfer->bDone)
        --m_nActive;
    if (pTransfer->nFd >= 0)
        ::close(pTransfer->nFd);
    delete pTransfer; // an unfinished upload's temporary file is removed with it
}
