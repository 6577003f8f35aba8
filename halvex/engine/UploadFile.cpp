/*
 * Stores an upload under a temporary name in its target folder and gives it its real name only at
 * Commit, so a partial upload never appears under that name. Begin walks the path one folder at a
 * time without following links, checks any file already there, and creates the temporary file.
 * Write appends to it. Commit syncs, closes and renames it according to the policy. Abandon, which
 * the destructor and the move assignment also run, deletes the temporary file.
 * RemoveLeftoverUploads deletes old files that match the temporary-name pattern, and FreeBytes
 * reports the space available in a folder.
 */
#include "UploadFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

// How many fresh temporary names Begin tries after EEXIST before it gives up with Failed.
constexpr int MAX_NAME_TRIES = 64;
// Keep-both stops looking for a free name after name.9999.
constexpr int MAX_KEPT_COPIES = 9999;

// Renames without ever replacing: two uploads finishing at once cannot take the same name. Where
// the file system has no such rename, a hard link fails on an existing name just the same.
bool RenameNoReplace(int nDirFd, const std::string& strFrom, const std::string& strTo) {
    // With RENAME_NOREPLACE the rename fails with EEXIST when the name is taken, which is what
    // RenameBeside's loop waits for.
    if (::renameat2(nDirFd, strFrom.c_str(), nDirFd, strTo.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // linkat also fails with EEXIST on a taken name. Only after the link succeeds is the temporary
    // name removed.
    if (::linkat(nDirFd, strFrom.c_str(), nDirFd, strTo.c_str(), 0) != 0)
        return false;
    ::unlinkat(nDirFd, strFrom.c_str(), 0);
    return true;
}
constexpr const char* TEMP_PREFIX = ".halvex-upload-";
constexpr const char* TEMP_SUFFIX = ".part";

FileOpenResult FailureOf(int nError) {
    // EMFILE is the per-process limit and ENFILE the system-wide one. Both become NoDescriptors,
    // so the peer is told to try again later.
    return nError == EMFILE || nError == ENFILE ? FileOpenResult::NoDescriptors
                                                : FileOpenResult::Failed;
}

// A name no client can ask for by accident, unique in the folder thanks to O_EXCL.
std::string TempName() {
    // The atomic counter makes two calls within the same second still differ. A collision that
    // remains is caught by O_EXCL in Begin, which then tries another name.
    static std::atomic<unsigned> s_nCounter{0};
    const unsigned nMix = static_cast<unsigned>(::getpid()) * 2654435761u ^
                          static_cast<unsigned>(std::time(nullptr)) ^
                          s_nCounter.fetch_add(1) * 40503u;
    char text[40];
    // "%08x" always gives eight lowercase hex digits, which IsTempName requires. Fifteen prefix
    // characters plus eight digits plus five suffix characters make 28, which fits in the 40-byte
    // buffer.
    std::snprintf(text, sizeof text, "%s%08x%s", TEMP_PREFIX, nMix, TEMP_SUFFIX);
    return text;
}

bool IsTempName(const char* pName) {
    const size_t nPrefix = std::strlen(TEMP_PREFIX);
    // Only the exact shape that TempName produces is accepted. For example,
    // ".halvex-upload-0a1b2c3d.part" matches, while uppercase digits or a different length do not.
    if (std::strlen(pName) != nPrefix + 8 + std::strlen(TEMP_SUFFIX) ||
        std::strncmp(pName, TEMP_PREFIX, nPrefix) != 0 ||
        std::strcmp(pName + nPrefix + 8, TEMP_SUFFIX) != 0)
        return false;
    for (size_t i = nPrefix; i < nPrefix + 8; ++i) {
        const char c = pName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

UploadFile::~UploadFile() {
    Abandon();
}

UploadFile::UploadFile(UploadFile&& other) noexcept {
    *this = std::move(other);
}

UploadFile& UploadFile::operator=(UploadFile&& other) noexcept {
    if (this != &other) {
        // The object's own unfinished upload is removed before it takes over the other's
        // descriptors. The other object is left with -1 descriptors, so its destructor does
        // nothing.
        Abandon();
        m_nDirFd = std::exchange(other.m_nDirFd, -1);
        m_nFd = std::exchange(other.m_nFd, -1);
        m_strTempName = std::move(other.m_strTempName);
        m_strTargetName = std::move(other.m_strTargetName);
        m_nWritten = std::exchange(other.m_nWritten, 0);
        m_policy = other.m_policy;
        m_strStored = std::move(other.m_strStored);
        m_bAside = other.m_bAside;
    }
    return *this;
}

FileOpenResult UploadFile::Begin(const std::string& strDir, std::string_view strName,
                                 UploadPolicy policy) {
    // Any upload this object was already holding is discarded.
    Abandon();
    // The write folder itself may be a link that its administrator made.
    int nDirFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd < 0)
        return FailureOf(errno);
    std::string_view rest = strName;
    std::string strLeaf;
    // Each folder before the last slash is opened with O_NOFOLLOW, so a link inside the path stops
    // the upload. Empty parts and "." are skipped, so "a//./b/c.bin" opens a, then b, and leaves
    // c.bin as the name. Only one folder descriptor is held at a time.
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
        // errno is saved before close, which may change it.
        const int nError = errno;
        ::close(nDirFd);
        if (nNext < 0)
            return FailureOf(nError);
        nDirFd = nNext;
    }
    // A name ending in a slash leaves an empty leaf, and the upload fails.
    if (strLeaf.empty() || strLeaf == "." || strLeaf == "..") {
        ::close(nDirFd);
        return FileOpenResult::Failed;
    }

    // An existing target must be a regular file that could be written today; a link, a folder
    // or a device under the name is refused.
    struct stat target {};
    bool bExists = false;
    // AT_SYMLINK_NOFOLLOW makes a link look like a link, so S_ISREG rejects it. faccessat with
    // AT_EACCESS checks the effective ids. Any stat error other than ENOENT ends the upload.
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
    // CreateOnly refuses an existing file before anything is created. The other policies go on.
    if (bExists && policy == UploadPolicy::CreateOnly) {
        ::close(nDirFd);
        return FileOpenResult::Exists;
    }

    for (int nTry = 0; nTry < MAX_NAME_TRIES; ++nTry) {
        std::string strTemp = TempName();
        // O_EXCL makes sure the temporary file is new. EEXIST moves on to another name, and any
        // other error ends the upload.
        const int nFd =
            ::openat(nDirFd, strTemp.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (nFd >= 0) {
            // A replacement keeps the permission bits of the file it will replace.
            if (bExists)
                ::fchmod(nFd, target.st_mode & 07777);
            // The folder descriptor is kept open because Commit renames relative to it.
            m_nDirFd = nDirFd;
            m_nFd = nFd;
            m_strTempName = std::move(strTemp);
            m_strTargetName = std::move(strLeaf);
            m_nWritten = 0;
            m_policy = policy;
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
        // Short writes loop until all the data is written, and EINTR simply retries. m_nWritten
        // counts only bytes that actually reached the file, so after a failure it shows how much
        // was stored.
        const ssize_t n = ::write(m_nFd, data.data() + nDone, data.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 is reported as ENOSPC, so the caller still has a reason.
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
    bool bRenamed = false;
    if (bSynced && bClosed) {
        // Replace renames over an existing file. The other policies go through RenameBeside, which
        // never overwrites, so CreateOnly also refuses a file that appeared after Begin.
        if (m_policy == UploadPolicy::Replace)
            bRenamed =
                ::renameat(m_nDirFd, m_strTempName.c_str(), m_nDirFd, m_strTargetName.c_str()) == 0;
        else
            bRenamed = RenameBeside();
    }
    if (!bRenamed) {
        // errno is carried across the unlink and Close so that the caller can report why the
        // commit failed.
        const int nError = errno;
        ::unlinkat(m_nDirFd, m_strTempName.c_str(), 0);
        Close();
        errno = nError;
        return false;
    }
    // The stored name may carry a copy number added by RenameBeside.
    m_strStored = m_strTargetName;
    Close();
    return true;
}

bool UploadFile::RenameBeside() {
    const std::string strBase = m_strTargetName;
    // Policies other than KeepBoth try only the name itself. KeepBoth also tries name.1 up to
    // name.9999. For example, if x.bin and x.bin.1 exist, the upload is stored as x.bin.2 and
    // m_bAside is set.
    const int nCopies = m_policy == UploadPolicy::KeepBoth ? MAX_KEPT_COPIES : 0;
    for (int nCopy = 0; nCopy <= nCopies; ++nCopy) {
        std::string strName = nCopy == 0 ? strBase : strBase + "." + std::to_string(nCopy);
        if (RenameNoReplace(m_nDirFd, m_strTempName, strName)) {
            m_strTargetName = std::move(strName);
            m_bAside = nCopy > 0;
            return true;
        }
        // Any error other than a taken name stops the search.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

void UploadFile::Abandon() {
    // The temporary file is deleted only while it is still open, that is before Commit. After
    // Commit m_nFd is -1, so the stored file stays.
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
        ::unlinkat(m_nDirFd, m_strTempName.c_str(), 0);
    }
    Close();
}

// Releases the descriptors and names but keeps m_strStored and m_nWritten for the caller.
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

// Returns how many files were removed, and 0 when the folder cannot be opened. Files younger than
// nMinAgeSeconds by modification time are kept, since an upload may still be writing to them.
int RemoveLeftoverUploads(const std::string& strDir, int nMinAgeSeconds) {
    const int nDirFd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd < 0)
        return 0;
    // fdopendir takes over nDirFd, so closedir closes it. It is closed by hand only when fdopendir
    // fails.
    DIR* pDir = ::fdopendir(nDirFd);
    if (!pDir) {
        ::close(nDirFd);
        return 0;
    }
    const time_t now = std::time(nullptr);
    int nRemoved = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (!IsTempName(pEntry->d_name))
            continue;
        struct stat info {};
        // Links and anything else that is not a regular file are left alone even when their names
        // match.
        if (::fstatat(nDirFd, pEntry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || now - info.st_mtime < nMinAgeSeconds)
            continue;
        nRemoved += ::unlinkat(nDirFd, pEntry->d_name, 0) == 0;
    }
    ::closedir(pDir);
    return nRemoved;
}

std::optional<uint64_t> FreeBytes(const std::string& strDir) {
    struct statvfs info {};
    if (::statvfs(strDir.c_str(), &info) != 0)
        return std::nullopt;
    // Blocks available to unprivileged users times the fragment size. A failed statvfs gives
    // nullopt, which CheckFreeSpace treats as no limit.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}
