#pragma once

#include "DatagramSender.h"
#include "UploadFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t TFTP_RESEND_TICKS = 6;
// Ticks without progress after which any transfer is removed.
inline constexpr int32_t TFTP_LIFE_TICKS = 3600;
// Resends of one block in a row without an answer, about a minute of silence at one resend every
// 2.5 to 3 seconds; the run starts again whenever the peer makes progress.
inline constexpr uint16_t TFTP_RESEND_LIMIT = 20;
// A transfer whose peer has been silent longer than this is given up at its next resend.
inline constexpr int32_t TFTP_SILENCE_TICKS = TFTP_RESEND_TICKS * TFTP_RESEND_LIMIT;
// After its first re-acknowledgement an upload waits longer than the usual client's own 5 s
// timer before the next one: some clients restart that timer on every packet they receive, so
// an ACK every 3 s would keep them from ever sending a lost block again.
inline constexpr int32_t TFTP_REACK_TICKS = 12;
// A finished upload stays this many ticks to acknowledge a repeat of its last block, whose ACK
// the peer may have lost.
inline constexpr int32_t TFTP_DALLY_TICKS = TFTP_RESEND_TICKS * TFTP_RESEND_LIMIT;
inline constexpr uint32_t TFTP_READ_AHEAD = 32 * 1024;

// What option negotiation agreed on for one transfer, and where its window stands. A transfer
// whose request got no OACK keeps the plain protocol and never looks at this.
struct TftpWindow {
    bool bNegotiated = false;  // an OACK was sent: blocks, windows and timers follow these fields
    bool bOackPending = false; // read: the client has not acknowledged the OACK yet
    bool bSizeAsked = false;   // the OACK answered tsize
    uint32_t nBlockSize = 512;
    uint16_t nWindowSize = 1;
    int32_t nTimeoutTicks = TFTP_RESEND_TICKS;
    uint16_t nResendsInRow = 0; // resends of the current window (or ACK) without progress
    // read: the window runs from nBlock for nSent blocks; the last of them ends the file when
    // bEnds, with nLastLength bytes
    uint16_t nSent = 0;
    bool bEnds = false;
    uint32_t nLastLength = 0;
    bool bRepeatAnswered = false; // an ACK of the block before the window was answered once
    // write: blocks stored since the last ACK, and whether a gap has been reported already
    uint16_t nReceived = 0;
    bool bGapAnswered = false;
    std::vector<uint8_t> oack; // sent again while the client has not answered it
};

// One running read or write transfer with one peer; a link of the server's table, newest first.
struct TftpTransfer {
    int nFd = -1;             // read: the file being sent
    UploadFile upload;        // write: the file being received, renamed into place when complete
    std::string strName;      // the name as requested, to know a repeated request
    std::string strFolder;    // read: the read folder the file was found in
    uint16_t nBlock = 0;      // read: the block last sent; write: the block last acknowledged
    uint16_t nBlockCount = 0; // read: file size / 512, kept to 16 bits; shown only
    uint16_t nRetries = 0;    // resends over the whole transfer; shown only
    int32_t nSilentTicks = 0; // ticks since the peer last made progress
    bool bEof = false;        // read: the block last sent was the last one
    bool bWrite = false;
    bool bAnswered = false; // the peer has acknowledged or sent at least one block
    bool bDone = false;     // write: complete and stored; kept only to answer a repeated last block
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
    // For the transfer observer: full 64-bit counts, and what its last report said.
    uint64_t nSize = 0; // read: the file's size; write: the size the client announced, if any
    bool bSizeAnnounced = false; // write: the client sent tsize
    uint64_t nBytes = 0;
    uint32_t nResends = 0;
    uint64_t nReportedBytes = 0;
    uint32_t nReportedResends = 0;
    TftpWindow window;
};
