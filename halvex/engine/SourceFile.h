#pragma once

// The file of a download: opened once, closed with the transfer, read in large pieces ahead of
// the blocks so that a block costs no system call of its own. Every piece is checked against the
// file as it was opened, so that a file rewritten or cut while it is sent is never passed off as
// a whole one.

#include "FileOpenResult.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The two calls a download's file makes; a test puts a failing disk in their place.
class IFileReads {
public:
    virtual ~IFileReads() = default;
    virtual ssize_t ReadAt(int nFd, void* pOut, size_t nSize, off_t nOffset) = 0;
    virtual int Stat(int nFd, struct stat& info) = 0;
};

// The system's own calls; it holds no state.
IFileReads& SystemFileReads();

enum class SourceFault : uint8_t {
    None,
    Changed,    // the file is no longer the one opened: another size, or written since
    ReadFailed, // the system could not read it (an I/O error)
};

struct SourceRead {
    size_t nLength = 0;
    SourceFault fault = SourceFault::None;
    int nError = 0; // the system's reason for ReadFailed
};

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // A regular file only (links that an administrator put in a read folder are followed).
    FileOpenResult Open(const std::string& strPath, IFileReads& reads = SystemFileReads());
    uint64_t Size() const { return m_nSize; }
    bool IsOpen() const { return m_nFd >= 0; }

    // Copies up to nBlockSize bytes from nOffset. Fewer only where the file ends at the size it
    // had when opened; a file that changed or cannot be read is a fault, never an early end.
    SourceRead Read(uint64_t nOffset, size_t nBlockSize, uint8_t* pOut);

private:
    void Close();
    // Reads exactly nSize bytes, then checks that the file is still the one opened.
    SourceRead Fill(uint8_t* pOut, size_t nSize, uint64_t nOffset);
    SourceRead Check();

    IFileReads* m_pReads = &SystemFileReads();
    int m_nFd = -1;
    uint64_t m_nSize = 0;
    timespec m_modified{};
    std::unique_ptr<uint8_t[]> m_pReadAhead;
    uint64_t m_nReadAheadOffset = 0;
    uint32_t m_nReadAheadLength = 0;
};
