#pragma once

#include "DatagramSender.h"

#include <cstdint>
#include <cstdio>
#include <memory>

inline constexpr int32_t TFTP_RESEND_TICKS = 6;
inline constexpr int32_t TFTP_LIFE_TICKS = 3600;
inline constexpr uint16_t TFTP_RESEND_LIMIT = 3;
inline constexpr uint32_t TFTP_READ_AHEAD = 32 * 1024;

// One running read or write transfer with one peer; a link of the server's table, newest first.
struct TftpTransfer {
    std::FILE* pFile = nullptr;
    uint16_t nBlock = 0;      // read: the block last sent; write: the block last acknowledged
    uint16_t nBlockCount = 0; // read: file size / 512, kept to 16 bits; shown only
    uint16_t nRetries = 0;
    bool bEof = false; // read: the block last sent was the last one
    bool bWrite = false;
    bool bFailed = false; // read: gave up after its resends; matched by nothing until removed
    int32_t nResendTicks = TFTP_RESEND_TICKS;
    int32_t nLifeTicks = TFTP_LIFE_TICKS;
    TftpTransfer* pNext = nullptr;
    TftpPeer peer;
    // read: file offset of the data of block nBlock and how many bytes it carried when sent, so a
    // resend reads the same bytes also after block numbers have wrapped past 65535
    uint64_t nBlockOffset = 0;
    uint32_t nBlockLength = 0;
    // read: the file is read ahead in large pieces, so a block costs no system call of its own
    std::unique_ptr<uint8_t[]> pReadAhead;
    uint64_t nReadAheadOffset = 0;
    uint32_t nReadAheadLength = 0;
    bool bReadAheadAtEnd = false; // the piece ends where the file (or a read error) ended
};
