// The retransmission and give-up timer of the transfer table.

#include "StatusText.h"
#include "TftpServer.h"

void TftpServer::OnTimerTick() {
    for (TftpTransfer* pTransfer = m_pHead; pTransfer;) {
        // Taken first: the transfer may be removed below.
        TftpTransfer* pNext = pTransfer->pNext;
        m_about = pTransfer->peer;
        m_bAbout = true;
        Tick(pTransfer);
        pTransfer = pNext;
    }
    m_bAbout = false;
}

void TftpServer::Tick(TftpTransfer* pTransfer) {
    --pTransfer->nResendTicks;
    --pTransfer->nLifeTicks;
    ++pTransfer->nSilentTicks;
    // Progress is reported from here, at most once a tick, never from the block handling.
    if (!pTransfer->bDone)
        ReportProgress(*pTransfer);
    if (pTransfer->bDone) {
        if (pTransfer->nLifeTicks <= 0)
            RemoveTransfer(pTransfer);
        return;
    }
    // Progress restarts the count, so only a transfer that stands still this long ends here.
    if (pTransfer->nLifeTicks == 0) {
        EndTransfer(pTransfer, TransferOutcome::Aborted);
        ShowStatus("Aborted connection");
        return;
    }
    if (pTransfer->nResendTicks != 0)
        return;
    if (pTransfer->window.bNegotiated)
        return ResendWindow(pTransfer);
    const uint16_t nBlock = pTransfer->nBlock;
    if (pTransfer->nSilentTicks > TFTP_SILENCE_TICKS) {
        // A minute without an answer: the peer is gone. The file is closed now, and an unfinished
        // upload removed, so a silent peer holds nothing.
        const bool bWrite = pTransfer->bWrite;
        EndTransfer(pTransfer, TransferOutcome::GivenUp);
        ShowStatus(
            FormatStatus(bWrite ? "Reacknowledge Block %d fail" : "ReSent Block %d fail", nBlock));
        return;
    }
    if (pTransfer->bWrite) {
        SendAck(nBlock, pTransfer->peer);
        pTransfer->nResendTicks = TFTP_REACK_TICKS;
        ++pTransfer->nResends;
        ShowStatus(FormatStatus("Reacknowledge Block %d", nBlock));
        return;
    }
    pTransfer->bEof = false;
    ++pTransfer->nRetries;
    ++pTransfer->nResends;
    ShowStatus(FormatStatus("ReSent Block %d [%d total errors]", nBlock, pTransfer->nRetries));
    SendNextBlock(pTransfer);
}
