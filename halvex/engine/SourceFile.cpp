#include "SourceFile.h"

#include "TftpPacket.h"
#include "TftpTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

size_t ReadAt(int nFd, uint8_t* pOut, size_t nSize, uint64_t nOffset) {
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

} // namespace

FileOpenResult OpenSourceFile(const std::string& strPath, int& nFd, uint64_t& nSize) {
    // Non-blocking, so a named pipe under the name cannot hang the server.
    const int nOpened = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nOpened < 0)
        return errno == EMFILE || errno == ENFILE ? FileOpenResult::NoDescriptors
                                                  : FileOpenResult::Failed;
    struct stat info {};
    if (::fstat(nOpened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(nOpened);
        return FileOpenResult::Failed;
    }
    nFd = nOpened;
    nSize = static_cast<uint64_t>(info.st_size);
    return FileOpenResult::Opened;
}

size_t ReadBlock(TftpTransfer& transfer, uint8_t* pOut) {
    return ReadBlockAt(transfer, transfer.nBlockOffset, TFTP_BLOCK_SIZE, pOut);
}

size_t ReadBlockAt(TftpTransfer& transfer, uint64_t nOffset, size_t nBlockSize, uint8_t* pOut) {
    // A block larger than the read-ahead piece is read on its own.
    if (nBlockSize > TFTP_READ_AHEAD)
        return ReadAt(transfer.nFd, pOut, nBlockSize, nOffset);
    const uint64_t nStart = transfer.nReadAheadOffset;
    const uint64_t nEnd = nStart + transfer.nReadAheadLength;
    const bool bHave =
        transfer.pReadAhead && nOffset >= nStart &&
        (nOffset + nBlockSize <= nEnd || (transfer.bReadAheadAtEnd && nOffset <= nEnd));
    if (!bHave) {
        if (!transfer.pReadAhead)
            transfer.pReadAhead = std::make_unique<uint8_t[]>(TFTP_READ_AHEAD);
        const size_t nRead = ReadAt(transfer.nFd, transfer.pReadAhead.get(), TFTP_READ_AHEAD, nOffset);
        transfer.nReadAheadOffset = nOffset;
        transfer.nReadAheadLength = static_cast<uint32_t>(nRead);
        transfer.bReadAheadAtEnd = nRead < TFTP_READ_AHEAD;
    }
    const uint64_t nAvailable = transfer.nReadAheadOffset + transfer.nReadAheadLength - nOffset;
    const size_t nLength = static_cast<size_t>(std::min<uint64_t>(nAvailable, nBlockSize));
    std::memcpy(pOut, transfer.pReadAhead.get() + (nOffset - transfer.nReadAheadOffset), nLength);
    return nLength;
}
