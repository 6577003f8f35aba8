#include "SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint32_t READ_AHEAD = 32 * 1024;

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

SourceFile::~SourceFile() {
    Close();
}

SourceFile::SourceFile(SourceFile&& other) noexcept {
    *this = std::move(other);
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_nSize = other.m_nSize;
        m_pReadAhead = std::move(other.m_pReadAhead);
        m_nReadAheadOffset = other.m_nReadAheadOffset;
        m_nReadAheadLength = other.m_nReadAheadLength;
        m_bReadAheadAtEnd = other.m_bReadAheadAtEnd;
    }
    return *this;
}

void SourceFile::Close() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

FileOpenResult SourceFile::Open(const std::string& strPath) {
    Close();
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
    m_nFd = nOpened;
    m_nSize = static_cast<uint64_t>(info.st_size);
    return FileOpenResult::Opened;
}

size_t SourceFile::Read(uint64_t nOffset, size_t nBlockSize, uint8_t* pOut) {
    // A block larger than the read-ahead piece is read on its own.
    if (nBlockSize > READ_AHEAD)
        return ReadAt(m_nFd, pOut, nBlockSize, nOffset);
    const uint64_t nStart = m_nReadAheadOffset;
    const uint64_t nEnd = nStart + m_nReadAheadLength;
    const bool bHave = m_pReadAhead && nOffset >= nStart &&
                       (nOffset + nBlockSize <= nEnd || (m_bReadAheadAtEnd && nOffset <= nEnd));
    if (!bHave) {
        if (!m_pReadAhead)
            m_pReadAhead = std::make_unique<uint8_t[]>(READ_AHEAD);
        const size_t nRead = ReadAt(m_nFd, m_pReadAhead.get(), READ_AHEAD, nOffset);
        m_nReadAheadOffset = nOffset;
        m_nReadAheadLength = static_cast<uint32_t>(nRead);
        m_bReadAheadAtEnd = nRead < READ_AHEAD;
    }
    const uint64_t nAvailable = m_nReadAheadOffset + m_nReadAheadLength - nOffset;
    const size_t nLength = static_cast<size_t>(std::min<uint64_t>(nAvailable, nBlockSize));
    std::memcpy(pOut, m_pReadAhead.get() + (nOffset - m_nReadAheadOffset), nLength);
    return nLength;
}
