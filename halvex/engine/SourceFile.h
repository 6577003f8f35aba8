#pragma once

// The file of a download: opened once, closed with the transfer, read in large pieces ahead of
// the blocks so that a block costs no system call of its own.

#include "FileOpenResult.h"

#include <cstdint>
#include <memory>
#include <string>

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // A regular file only (links that an administrator put in a read folder are followed).
    FileOpenResult Open(const std::string& strPath);
    uint64_t Size() const { return m_nSize; }
    bool IsOpen() const { return m_nFd >= 0; }

    // Copies up to nBlockSize bytes from nOffset; fewer only where the file (or a read error)
    // ends.
    size_t Read(uint64_t nOffset, size_t nBlockSize, uint8_t* pOut);

private:
    void Close();

    int m_nFd = -1;
    uint64_t m_nSize = 0;
    std::unique_ptr<uint8_t[]> m_pReadAhead;
    uint64_t m_nReadAheadOffset = 0;
    uint32_t m_nReadAheadLength = 0;
    bool m_bReadAheadAtEnd = false; // the piece ends where the file (or a read error) ended
};
