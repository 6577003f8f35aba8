#pragma once

// A download: windows of blocks from the first one the client has not acknowledged (one block of
// 512 bytes for the plain protocol), sent again when the resend clock says so.

#include "SourceFile.h"
#include "Transfer.h"

#include <optional>

class ReadTransfer : public Transfer {
public:
    ReadTransfer(ITransferHost& host, TransferRequest request, ITransferPorts* pPorts,
                 SourceFile file);

    void Start() override;
    void OnRepeatedRequest() override;
    void OnAck(uint16_t nBlock) override;
    void OnDeadline() override;
    // Boot firmware asks for the size alone (tsize) and ends with ERROR 8 after the OACK, before
    // every download: a normal ending of its own.
    void OnPeerError(uint16_t nCode, std::string_view strText) override;
    TransferInfo Info() const override;

private:
    // nBlocks from the window's first (fewer where the file ends). False when the file failed
    // and the transfer ended.
    bool SendWindow(uint16_t nBlocks);
    bool SendWindow() { return SendWindow(m_nWindowSize); }
    // Copies of a window of one. Some clients answer no copy of a block they hold (their ACK was
    // lost) before a timer of their own runs out: boot loaders (5 s), busybox (100 ms and more),
    // atftp (5 s, after one extra ACK). They take the next block at once, though, and answer a
    // block they did not ask for with an ACK of what they hold. So a window's second copy, and
    // each one after it, carries blocks after the window, one more at each copy, AHEAD_LIMIT at
    // most (from the first copy on, for a client that showed its timer twice, or answered a
    // block ahead and no copy before it). The first copies of the first two losses go with a
    // probe instead, the block after the next, which no client can hold: a client that
    // acknowledges it (some old loaders acknowledge whatever block they get) would acknowledge
    // a block it skipped too, and gets nothing out of turn again.
    bool CopiesReachPast() const { return m_nWindowSize == 1 && !m_bAcksUnsent; }
    bool CopyGoesAhead() const;
    bool CopyGoesWithProbe() const;
    // The bytes sent; nothing when the file failed, which ends the transfer.
    std::optional<size_t> SendBlock(uint16_t nIndex);
    // The file is no longer the one opened, or cannot be read: the client is told, and the
    // transfer fails rather than end early with part of a file.
    void FailRead(const SourceRead& read, uint64_t nBlock);
    // An ACK of the block before the window: the client has none of it. Taken as a hint to send
    // its first block again, at most once a timeout, and never for a copy of the ACK that moved
    // the window.
    bool TakesHint() const;
    void ResendOnHint(Millis now);

    SourceFile m_file;
    uint16_t m_nBase = 1;        // the first block of the window: the oldest not acknowledged
    uint64_t m_nBaseOffset = 0;  // its offset in the file, also after block numbers wrap
    uint16_t m_nSent = 0;        // blocks of the window sent
    uint16_t m_nReach = 0;       // blocks from the window's first that were ever sent
    bool m_bOackPending = false; // the client has not acknowledged the OACK yet
    uint64_t m_nBlockCount = 0;  // file size / block size; shown only
    Millis m_nWindowSentAt = 0;
    // The window was sent more than once; and so was the one before it, whose ACK the client
    // then sends again for each copy it got: no hint in that case.
    bool m_bWindowResent = false;
    bool m_bPreviousResent = false;
    Millis m_nLastHint = -1;
    uint16_t m_nAhead = 0;       // blocks past the window that its copies carry
    uint16_t m_nCopies = 0;      // copies of the window sent
    bool m_bSkipsCopies = false; // the client answered a block ahead, and no copy before it
    // The client acknowledged a block it cannot hold (some old loaders acknowledge any block they
    // get): nothing goes ahead of the window again, or it might skip a block it never got.
    bool m_bAcksUnsent = false;
    uint16_t m_nProbes = 0; // probes sent
};
