#pragma once

// An upload: blocks stored in order into a temporary file, acknowledged after each window (one
// block for the plain protocol), and the file renamed into place when the last block came. A
// finished upload stays a while, without its file, to acknowledge a repeat of its last block.

#include "Transfer.h"
#include "UploadFile.h"

#include <optional>

// How long a finished upload waits for a repeat of its last block, whose ACK the peer may have
// lost: on a bad link a client may try for a long time.
inline constexpr Millis UPLOAD_DALLY_MS = 60000;
// The last ACK goes again by itself this many times (one round-trip timeout after it, then two,
// then four): a client that lost it would otherwise wait for its own timer, seconds, to ask again.
inline constexpr int FINAL_ACK_REPEATS = 3;

class WriteTransfer : public Transfer {
public:
    WriteTransfer(ITransferHost& host, TransferRequest request, ITransferPorts* pPorts,
                  UploadFile file);

    bool Holding() const override { return !m_bEnded && !m_bDone; }
    Millis Deadline() const override;
    void Start() override;
    void OnRepeatedRequest() override;
    void OnData(uint16_t nBlock, std::span<const uint8_t> data) override;
    size_t LongestData() const override;
    void OnDeadline() override;
    TransferInfo Info() const override;

private:
    void Store(std::span<const uint8_t> data);
    void Acknowledge(uint16_t nBlock);
    void Fail(int nError, uint16_t nBlock);
    // The last block came, and the upload is not the size its client announced: blocks were
    // lost or repeated on the way, so nothing is stored.
    void FailSize(uint16_t nBlock);

    UploadFile m_file;
    uint16_t m_nBlock = 0;    // the block last stored (and acknowledged once its window ended)
    uint16_t m_nReceived = 0; // blocks stored since the last ACK
    bool m_bGapAnswered = false;
    bool m_bDone = false;
    Millis m_nDoneAt = 0;
    int m_nFinalRepeats = 0;
    Millis m_nLastAck = -1;
    std::optional<uint64_t> m_nAnnounced; // the size the client's tsize announced
};
