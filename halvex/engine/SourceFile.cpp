#include "SourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr uint32_t READ_AHEAD = 32 * 1024;

class SystemReads : public IFileReads {
public:
    ssize_t ReadAt(int nFd, void* pOut, size_t nSize, off_t nOffset) override {
        return ::pread(nFd, pOut, nSize, nOffset);
    }
    int Stat(int nFd, struct stat& info) override { return ::fstat(nFd, &info); }
};

} // namespace

IFileReads& SystemFileReads() {
    static SystemReads s_reads;
    return s_reads;
}

SourceFile::~SourceFile() {
    Close();
}

SourceFile::SourceFile(SourceFile&& other) noexcept {
    *this = std::move(other);
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_pReads = other.m_pReads;
        m_nFd = std::exchange(other.m_nFd, -1);
        m_nSize = other.m_nSize;
        m_modified = other.m_modified;
        m_pReadAhead = std::move(other.m_pReadAhead);
        m_nReadAheadOffset = other.m_nReadAheadOffset;
        m_nReadAheadLength = other.m_nReadAheadLength;
    }
    return *this;
}

void SourceFile::Close() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

FileOpenResult SourceFile::Open(const std::string& strPath, IFileReads& reads) {
    Close();
    m_pReads = &reads;
    m_pReadAhead.reset();
    m_nReadAheadLength = 0;
    // Non-blocking, so a named pipe under the name cannot hang the server.
    const int nOpened = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nOpened < 0)
        return errno == EMFILE || errno == ENFILE ? FileOpenResult::NoDescriptors
                                                  : FileOpenResult::Failed;
    struct stat info {};
    if (m_pReads->Stat(nOpened, info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(nOpened);
        return FileOpenResult::Failed;
    }
    m_nFd = nOpened;
    m_nSize = static_cast<uint64_t>(info.st_size);
    m_modified = info.st_mtim;
    return FileOpenResult::Opened;
}

SourceRead SourceFile::Check() {
    struct stat info {};
    if (m_pReads->Stat(m_nFd, info) != 0)
        return {0, SourceFault::ReadFailed, errno};
    // Every write and every cut sets the modification time. The change time is no use here: a
    // rename over the name or an unlink sets it too, and the descriptor still holds the whole
    // file that was opened.
    if (static_cast<uint64_t>(info.st_size) != m_nSize ||
        info.st_mtim.tv_sec != m_modified.tv_sec || info.st_mtim.tv_nsec != m_modified.tv_nsec)
        return {0, SourceFault::Changed, 0};
    return {};
}

SourceRead SourceFile::Fill(uint8_t* pOut, size_t nSize, uint64_t nOffset) {
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = m_pReads->ReadAt(m_nFd, pOut + nDone, nSize - nDone,
                                           static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {0, SourceFault::ReadFailed, errno};
        // The file ends before the size it had when opened: cut while it was sent.
        if (n == 0)
            return {0, SourceFault::Changed, 0};
        nDone += static_cast<size_t>(n);
    }
    // After the read: a change that the bytes above may hold has set the time by now.
    SourceRead checked = Check();
    checked.nLength = checked.fault == SourceFault::None ? nSize : 0;
    return checked;
}

SourceRead SourceFile::Read(uint64_t nOffset, size_t nBlockSize, uint8_t* pOut) {
    if (m_nFd < 0)
        return {0, SourceFault::ReadFailed, EBADF};
    if (nOffset > m_nSize)
        return {0, SourceFault::Changed, 0};
    const size_t nWanted = static_cast<size_t>(std::min<uint64_t>(nBlockSize, m_nSize - nOffset));
    // A block larger than the read-ahead piece is read on its own.
    if (nBlockSize > READ_AHEAD)
        return Fill(pOut, nWanted, nOffset);
    const bool bHave = m_pReadAhead && nOffset >= m_nReadAheadOffset &&
                       nOffset + nWanted <= m_nReadAheadOffset + m_nReadAheadLength;
    if (!bHave) {
        if (!m_pReadAhead)
            m_pReadAhead = std::make_unique<uint8_t[]>(READ_AHEAD);
        const size_t nPiece =
            static_cast<size_t>(std::min<uint64_t>(READ_AHEAD, m_nSize - nOffset));
        const SourceRead piece = Fill(m_pReadAhead.get(), nPiece, nOffset);
        if (piece.fault != SourceFault::None) {
            m_nReadAheadLength = 0;
            return piece;
        }
        m_nReadAheadOffset = nOffset;
        m_nReadAheadLength = static_cast<uint32_t>(nPiece);
    }
    std::memcpy(pOut, m_pReadAhead.get() + (nOffset - m_nReadAheadOffset), nWanted);
    return {nWanted, SourceFault::None, 0};
}
