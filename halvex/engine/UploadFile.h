#pragma once

#include "FileOpenResult.h"
#include "UploadPolicy.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

// The file of an upload. Data go to a new temporary file beside the target, written with plain
// descriptors so that a failed write is known at once; only a complete upload is renamed over
// the target, so an existing file stays intact until a whole new one replaces it. No symbolic
// link below the write directory is followed, neither on the way to the target nor at it.
class UploadFile {
public:
    UploadFile() = default;
    ~UploadFile();
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    UploadFile(UploadFile&& other) noexcept;
    UploadFile& operator=(UploadFile&& other) noexcept;

    // strName is the requested name with '/' separating folders, no ".." component; the folders
    // on its path must exist below strDir. Under CreateOnly an existing name is Exists.
    FileOpenResult Begin(const std::string& strDir, std::string_view strName,
                         UploadPolicy policy = UploadPolicy::Replace);
    // False when not every byte reached the file (a full disk); errno tells why.
    bool Write(std::span<const uint8_t> data);
    // Flushes the temporary file to disk and renames it over the target (KeepBoth: to the first
    // of name, name.1, name.2, ... that is free, never over one); false on failure, when the
    // temporary file has been removed.
    bool Commit();
    // The name the upload was stored under, below the write folder's subfolder; after Commit.
    const std::string& StoredName() const { return m_strStored; }
    // Whether it was stored under another name than the one asked (keep-both).
    bool StoredAside() const { return m_bAside; }
    // Closes and removes the temporary file; the target is not touched.
    void Abandon();

    bool IsOpen() const { return m_nFd >= 0; }
    uint64_t BytesWritten() const { return m_nWritten; }

private:
    void Close();
    // KeepBoth: the temporary file under the first free name; false (errno) when none is had.
    bool RenameBeside();

    int m_nDirFd = -1;
    int m_nFd = -1;
    std::string m_strTempName;
    std::string m_strTargetName;
    uint64_t m_nWritten = 0;
    UploadPolicy m_policy = UploadPolicy::Replace;
    std::string m_strStored;
    bool m_bAside = false;
};

// Removes the temporary files of uploads that a killed server left in strDir (its own name
// pattern, regular files directly in that folder only) that have not been written for
// nMinAgeSeconds, so that a running upload of another server sharing the folder is left alone.
// Returns how many were removed.
int RemoveLeftoverUploads(const std::string& strDir, int nMinAgeSeconds);

// The bytes an unprivileged writer may still put into the file system of strDir; nothing when it
// cannot be told.
std::optional<uint64_t> FreeBytes(const std::string& strDir);
