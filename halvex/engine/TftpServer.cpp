#include "TftpServer.h"

#include "StatusSink.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IStatusSink* g_pStatusWnd = nullptr;

namespace {

std::string Format(const char* pFormat, ...) {
    char text[600];
    va_list args;
    va_start(args, pFormat);
    const int nLength = std::vsnprintf(text, sizeof text, pFormat, args);
    va_end(args);
    if (nLength < 0)
        return {};
    return std::string(text, std::min<size_t>(static_cast<size_t>(nLength), sizeof text - 1));
}

// Only regular files are served: a directory or a device behind a name is no file.
std::FILE* OpenForReading(const std::string& strPath, uint64_t& nSize) {
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nFd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(nFd);
        return nullptr;
    }
    std::FILE* pFile = ::fdopen(nFd, "rb");
    if (!pFile) {
        ::close(nFd);
        return nullptr;
    }
    nSize = static_cast<uint64_t>(info.st_size);
    return pFile;
}

// Creates the file or empties an existing one; refuses anything that is not a regular file, and
// does not hang on a named pipe.
std::FILE* OpenForWriting(const std::string& strPath) {
    const int nFd =
        ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (nFd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(nFd, 0) != 0) {
        ::close(nFd);
        return nullptr;
    }
    ::fcntl(nFd, F_SETFL, ::fcntl(nFd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* pFile = ::fdopen(nFd, "wb");
    if (!pFile)
        ::close(nFd);
    return pFile;
}

size_t ReadAt(std::FILE* pFile, uint8_t* pOut, size_t nSize, uint64_t nOffset) {
    const int nFd = ::fileno(pFile);
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n =
            ::pread(nFd, pOut + nDone, nSize - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return nDone;
}

// Copies up to one block at the transfer's block offset, reading the file ahead when the block is
// not in the piece read before; returns the bytes copied (fewer than 512 only at the end).
size_t ReadBlock(TftpTransfer& transfer, uint8_t* pOut) {
    const uint64_t nOffset = transfer.nBlockOffset;
    const uint64_t nStart = transfer.nReadAheadOffset;
    const uint64_t nEnd = nStart + transfer.nReadAheadLength;
    const bool bHave =
        transfer.pReadAhead && nOffset >= nStart &&
        (nOffset + TFTP_BLOCK_SIZE <= nEnd || (transfer.bReadAheadAtEnd && nOffset <= nEnd));
    if (!bHave) {
        if (!transfer.pReadAhead)
            transfer.pReadAhead = std::make_unique<uint8_t[]>(TFTP_READ_AHEAD);
        const size_t nRead =
            ReadAt(transfer.pFile, transfer.pReadAhead.get(), TFTP_READ_AHEAD, nOffset);
        transfer.nReadAheadOffset = nOffset;
        transfer.nReadAheadLength = static_cast<uint32_t>(nRead);
        transfer.bReadAheadAtEnd = nRead < TFTP_READ_AHEAD;
    }
    const uint64_t nAvailable = transfer.nReadAheadOffset + transfer.nReadAheadLength - nOffset;
    const size_t nLength = static_cast<size_t>(std::min<uint64_t>(nAvailable, TFTP_BLOCK_SIZE));
    std::memcpy(pOut, transfer.pReadAhead.get() + (nOffset - transfer.nReadAheadOffset), nLength);
    return nLength;
}

} // namespace

std::string BuildTransferPath(const std::string& strDir, std::string_view strName) {
    std::string strFile(strName);
    for (char& c : strFile) {
        if (c == '\\')
            c = '/';
    }
    for (size_t nStart = 0;;) {
        const size_t nEnd = strFile.find('/', nStart);
        const std::string_view component = std::string_view(strFile).substr(
            nStart, nEnd == std::string::npos ? nEnd : nEnd - nStart);
        if (component == "..")
            return {};
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    return strDir + '/' + strFile;
}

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

void TftpServer::ShowStatus(const std::string& strText) {
    if (g_pStatusWnd)
        g_pStatusWnd->SetStatusText(strText);
}

void TftpServer::ShowBox(const std::string& strText) {
    if (!g_pStatusWnd)
        return;
    // A flood of such packets would otherwise nest one modal box inside the next without bound.
    if (m_bBoxOpen) {
        g_pStatusWnd->SetStatusText(strText);
        return;
    }
    m_bBoxOpen = true;
    g_pStatusWnd->ShowMessageBox(strText);
    m_bBoxOpen = false;
}

void TftpServer::HandleDatagram(TftpReceiveBuffer& buffer, size_t nLength, const TftpPeer& from) {
    if (nLength == 0 || nLength > TFTP_MAX_DATAGRAM)
        return;
    const DecodedDatagram datagram = DecodeDatagram(buffer, nLength);
    switch (datagram.nOpcode) {
    case TFTP_RRQ:
        OnReadRequest(datagram.strFileName, from);
        break;
    case TFTP_WRQ:
        OnWriteRequest(datagram.strFileName, from);
        break;
    case TFTP_DATA:
        OnData(datagram, from);
        break;
    case TFTP_ACK:
        OnAck(datagram, from);
        break;
    case TFTP_ERROR:
        ShowBox(Format("Received Error #%x for %s", datagram.nErrorCode,
                       std::string(datagram.strErrorText).c_str()));
        break;
    default:
        ShowBox(Format("Unknown Opcode %x", datagram.nOpcode));
        break;
    }
}

void TftpServer::Insert(TftpTransfer* pTransfer) {
    pTransfer->pNext = m_pHead;
    m_pHead = pTransfer;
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

void TftpServer::OnReadRequest(std::string_view strName, const TftpPeer& from) {
    const std::string strFile(strName);
    std::FILE* pFile = nullptr;
    uint64_t nSize = 0;
    if (m_pReadDirs) {
        for (const std::string& strDir : *m_pReadDirs) {
            const std::string strPath = BuildTransferPath(strDir, strFile);
            if (strPath.empty())
                break;
            pFile = OpenForReading(strPath, nSize);
            if (pFile)
                break;
        }
    }
    if (!pFile) {
        SendError(TFTP_ERR_NOT_FOUND, "File not found", from);
        ShowStatus(Format("Unknown File %s", strFile.c_str()));
        return;
    }
    auto* pTransfer = new TftpTransfer;
    pTransfer->pFile = pFile;
    pTransfer->nBlock = 1;
    pTransfer->nBlockCount = static_cast<uint16_t>(nSize / TFTP_BLOCK_SIZE);
    pTransfer->peer = from;
    Insert(pTransfer);
    SendNextBlock(pTransfer);
    ShowStatus(Format("Fisrt Block of %s sent", strFile.c_str()));
}

void TftpServer::OnWriteRequest(std::string_view strName, const TftpPeer& from) {
    const std::string strFile(strName);
    if (!m_pWritesEnabled || *m_pWritesEnabled == 0) {
        SendError(TFTP_ERR_WRITE_DENIED, "Write not permitted", from);
        ShowStatus(Format("Write Rejected for %s", strFile.c_str()));
        return;
    }
    const std::string strPath =
        BuildTransferPath(m_pWriteDir ? *m_pWriteDir : std::string(), strFile);
    std::FILE* pFile = strPath.empty() ? nullptr : OpenForWriting(strPath);
    if (!pFile) {
        SendError(TFTP_ERR_OPEN_FAILED, "File Open Failed", from);
        ShowStatus(Format("File Open Failedfor %s", strFile.c_str()));
        return;
    }
    auto* pTransfer = new TftpTransfer;
    pTransfer->pFile = pFile;
    pTransfer->nBlock = 0;
    pTransfer->bWrite = true;
    pTransfer->peer = from;
    Insert(pTransfer);
    ShowStatus(Format("Write File for %s", strFile.c_str()));
    SendAck(0, from);
}

void TftpServer::OnData(const DecodedDatagram& datagram, const TftpPeer& from) {
    TftpTransfer* pTransfer = m_pHead;
    while (pTransfer &&
           !(pTransfer->bWrite && !pTransfer->bFailed && pTransfer->peer.Matches(from) &&
             static_cast<uint32_t>(pTransfer->nBlock) + 1 == datagram.nBlock))
        pTransfer = pTransfer->pNext;
    // A repeated block whose ACK was lost lands here; the timer's re-acknowledgement answers it.
    if (!pTransfer)
        return;

    const uint16_t nBlock = ++pTransfer->nBlock;
    size_t nWritten = 0;
    if (!datagram.data.empty())
        nWritten = std::fwrite(datagram.data.data(), 1, datagram.data.size(), pTransfer->pFile);
    pTransfer->nResendTicks = TFTP_RESEND_TICKS;

    std::string strStatus;
    if (datagram.data.size() >= TFTP_BLOCK_SIZE) {
        strStatus = Format("Write Block %d %d bytes", nBlock, static_cast<int>(nWritten));
    } else {
        RemoveTransfer(pTransfer);
        strStatus = "Finished";
    }
    SendAck(nBlock, from);
    ShowStatus(strStatus);
}

void TftpServer::OnAck(const DecodedDatagram& datagram, const TftpPeer& from) {
    TftpTransfer* pTransfer = m_pHead;
    while (pTransfer &&
           !(!pTransfer->bWrite && !pTransfer->bFailed && pTransfer->peer.Matches(from)))
        pTransfer = pTransfer->pNext;
    if (!pTransfer)
        return;
    if (datagram.nBlock != pTransfer->nBlock) {
        ShowStatus(Format("Repeat ACK for %d", datagram.nBlock));
        return;
    }
    const uint16_t nAcked = pTransfer->nBlock;
    const uint16_t nBlockCount = pTransfer->nBlockCount;
    const bool bLast = pTransfer->bEof;
    pTransfer->nBlock = static_cast<uint16_t>(pTransfer->nBlock + 1);
    pTransfer->nBlockOffset += pTransfer->nBlockLength;
    SendNextBlock(pTransfer);
    if (bLast)
        ShowStatus("Finished");
    else
        ShowStatus(Format("Sending %d of %d", nAcked, nBlockCount));
}

void TftpServer::SendNextBlock(TftpTransfer* pTransfer) {
    if (pTransfer->bEof) {
        RemoveTransfer(pTransfer);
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
    if (pTransfer->pFile)
        std::fclose(pTransfer->pFile);
    delete pTransfer;
}

void TftpServer::OnTimerTick() {
    for (TftpTransfer* pTransfer = m_pHead; pTransfer;) {
        TftpTransfer* pNext = pTransfer->pNext;
        --pTransfer->nResendTicks;
        --pTransfer->nLifeTicks;
        if (pTransfer->nLifeTicks == 0) {
            RemoveTransfer(pTransfer);
            ShowStatus("Aborted connection");
        } else if (pTransfer->nResendTicks == 0) {
            if (pTransfer->bWrite) {
                SendAck(pTransfer->nBlock, pTransfer->peer);
                pTransfer->nResendTicks = TFTP_RESEND_TICKS;
                ShowStatus(Format("Reacknowledge Block %d", pTransfer->nBlock));
            } else if (pTransfer->nRetries >= TFTP_RESEND_LIMIT) {
                // Its own state: a failed read must never become a target for DATA packets.
                pTransfer->bFailed = true;
                pTransfer->nRetries = 0;
                ShowStatus(Format("ReSent Block %d fail", pTransfer->nBlock));
            } else {
                pTransfer->bEof = false;
                ++pTransfer->nRetries;
                ShowStatus(Format("ReSent Block %d [%d total errors]", pTransfer->nBlock,
                                  pTransfer->nRetries));
                SendNextBlock(pTransfer);
            }
        }
        pTransfer = pNext;
    }
}
