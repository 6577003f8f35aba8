#include "UploadFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MAX_NAME_TRIES = 64;

FileOpenResult FailureOf(int nError) {
    return nError == EMFILE || nError == ENFILE ? FileOpenResult::NoDescriptors
                                                : FileOpenResult::Failed;
}

// A name no client can ask for by accident, unique in the folder thanks to O_EXCL.
std::string TempName() {
    static std::atomic<unsigned> s_nCounter{0};
    const unsigned nMix = static_cast<unsigned>(::getpid()) * 2654435761u ^
                          static_cast<unsigned>(std::time(nullptr)) ^ s_nCounter.fetch_add(1) * 40503u;
    char text[40];
    std::snprintf(text, sizeof text, ".halvex-upload-%08x.part", nMix);
    return text;
}

} // namespace

UploadFile::~UploadFile() {
    Abandon();
}

FileOpenResult UploadFile::Begin(const std::string& strDir, std::string_view strName) {
    Abandon();
    // The write folder itself may be a link that its administrator made.
    int nDirFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd < 0)
        return FailureOf(errno);
    std::string_view rest = strName;
    std::string strLeaf;
    for (;;) {
        const size_t nSlash = rest.find('/');
        const std::string strPart(rest.substr(0, nSlash));
        if (nSlash == std::string_view::npos) {
            strLeaf = strPart;
            break;
        }
        rest.remove_prefix(nSlash + 1);
        if (strPart.empty() || strPart == ".")
            continue;
        const int nNext =
            ::openat(nDirFd, strPart.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int nError = errno;
        ::close(nDirFd);
        if (nNext < 0)
            return FailureOf(nError);
        nDirFd = nNext;
    }
    if (strLeaf.empty() || strLeaf == "." || strLeaf == "..") {
        ::close(nDirFd);
        return FileOpenResult::Failed;
    }

    // An existing target must be a regular file that could be written today; a link, a folder
    // or a device under the name is refused.
    struct stat target {};
    bool bExists = false;
    if (::fstatat(nDirFd, strLeaf.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        bExists = true;
        if (!S_ISREG(target.st_mode) ||
            ::faccessat(nDirFd, strLeaf.c_str(), W_OK, AT_EACCESS) != 0) {
            ::close(nDirFd);
            return FileOpenResult::Failed;
        }
    } else if (errno != ENOENT) {
        const int nError = errno;
        ::close(nDirFd);
        return FailureOf(nError);
    }

    for (int nTry = 0; nTry < MAX_NAME_TRIES; ++nTry) {
        std::string strTemp = TempName();
        const int nFd = ::openat(nDirFd, strTemp.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 0666);
        if (nFd >= 0) {
            if (bExists)
                ::fchmod(nFd, target.st_mode & 07777);
            m_nDirFd = nDirFd;
            m_nFd = nFd;
            m_strTempName = std::move(strTemp);
            m_strTargetName = std::move(strLeaf);
            m_nWritten = 0;
            return FileOpenResult::Opened;
        }
        if (errno != EEXIST) {
            const int nError = errno;
            ::close(nDirFd);
            return FailureOf(nError);
        }
    }
    ::close(nDirFd);
    return FileOpenResult::Failed;
}

bool UploadFile::Write(std::span<const uint8_t> data) {
    if (m_nFd < 0) {
        errno = EBADF;
        return false;
    }
    size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = ::write(m_nFd, data.data() + nDone, data.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        nDone += static_cast<size_t>(n);
        m_nWritten += static_cast<uint64_t>(n);
    }
    return true;
}

bool UploadFile::Commit() {
    if (m_nFd < 0)
        return false;
    // What is acknowledged as stored must survive a crash right after the rename.
    const bool bSynced = ::fsync(m_nFd) == 0 || errno == EINVAL;
    const bool bClosed = ::close(m_nFd) == 0;
    m_nFd = -1;
    if (!bSynced || !bClosed ||
        ::renameat(m_nDirFd, m_strTempName.c_str(), m_nDirFd, m_strTargetName.c_str()) != 0) {
        const int nError = errno;
        ::unlinkat(m_nDirFd, m_strTempName.c_str(), 0);
        Close();
        errno = nError;
        return false;
    }
    Close();
    return true;
}

void UploadFile::Abandon() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
        ::unlinkat(m_nDirFd, m_strTempName.c_str(), 0);
    }
    Close();
}

void UploadFile::Close() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    if (m_nDirFd >= 0)
        ::close(m_nDirFd);
    m_nDirFd = -1;
    m_strTempName.clear();
    m_strTargetName.clear();
}
