// The retransmission and give-up timer of the transfer table.

#include "StatusText.h"
#include "TftpServer.h"

void TftpServer::OnTimerTick() {
    for (TftpTransfer* pTransfer = m_pHead; pTransfer;) {
        // Taken first: the transfer may be removed below.
        TftpTransfer* pNext = pTransfer->pNext;
        Tick(pTransfer);
        pTransfer = pNext;
    }
}

void TftpServer::Tick(TftpTransfer* pTransfer) {
    --pTransfer->nResendTicks;
    --pTransfer->nLifeTicks;
    ++pTransfer->nSilentTicks;
    if (pTransfer->bDone) {
        if (pTransfer->nLifeTicks <= 0)
            RemoveTransfer(pTransfer);
        return;
    }
    // Progress restarts the count, so only a transfer that stands still this long ends here.
    if (pTransfer->nLifeTicks == 0) {
        RemoveTransfer(pTransfer);
        ShowStatus("Aborted connection");
        return;
    }
    if (pTransfer->nResendTicks != 0)
        return;
    const uint16_t nBlock = pTransfer->nBlock;
    if (pTransfer->nSilentTicks > TFTP_SILENCE_TICKS) {
        // A minute without an answer: the peer is gone. The file is closed now, and an unfinished
        // upload removed, so a silent peer holds nothing.
        const bool bWrite = pTransfer->bWrite;
        RemoveTransfer(pTransfer);
        ShowStatus(FormatStatus(bWrite ? "Reacknowledge Block %d fail" : "ReSent Block %d fail",
                                nBlock));
        return;
    }
    if (pTransfer->bWrite) {
        SendAck(nBlock, pTransfer->peer);
        pTransfer->nResendTicks = TFTP_REACK_TICKS;
        ShowStatus(FormatStatus("Reacknowledge Block %d", nBlock));
        return;
    }
    pTransfer->bEof = false;
    ++pTransfer->nRetries;
    ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", nBlock, pTransfer->nRetries));
    SendNextBlock(pTransfer);
}
