#pragma once

// The file side of a download: opening what a read request names, and reading its blocks.

#include "FileOpenResult.h"

#include <cstdint>
#include <string>

struct TftpTransfer;

// Opens a regular file for reading (links that an administrator put in a read folder are
// followed); on success nFd and nSize are set.
FileOpenResult OpenSourceFile(const std::string& strPath, int& nFd, uint64_t& nSize);

// Copies up to one block at the transfer's block offset, reading the file ahead when the block is
// not in the piece read before; returns the bytes copied (fewer than 512 only at the end).
size_t ReadBlock(TftpTransfer& transfer, uint8_t* pOut);
// The same for a block of nBlockSize bytes at nOffset (a negotiated block size).
size_t ReadBlockAt(TftpTransfer& transfer, uint64_t nOffset, size_t nBlockSize, uint8_t* pOut);
