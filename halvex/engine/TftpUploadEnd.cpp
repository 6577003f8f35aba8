// The end of an upload: its file stored under its name, or the upload failed.

#include "StatusText.h"
#include "TftpServer.h"

#include <cerrno>
#include <cstring>

void TftpServer::FailUpload(TftpTransfer* pTransfer, const TftpPeer& to, int nError) {
    SendLongError(TFTP_ERR_DISK_FULL, "Disk full or allocation exceeded", to);
    EndTransfer(pTransfer, TransferOutcome::Failed, TransferFailure::DiskFull,
                std::strerror(nError));
}

bool TftpServer::FinishUpload(TftpTransfer* pTransfer, const TftpPeer& from, uint16_t nBlock) {
    if (!pTransfer->upload.Commit()) {
        const int nError = errno;
        const std::string strName = pTransfer->strName;
        FailUpload(pTransfer, from, nError);
        ShowStatus(FormatStatus("Write of %s failed at block %d: %s", EscapeControlBytes(strName).c_str(),
                                nBlock, std::strerror(nError)));
        return false;
    }
    // Kept a while, without a file, to acknowledge a repeat of the last block.
    pTransfer->bDone = true;
    pTransfer->nLifeTicks = TFTP_DALLY_TICKS;
    --m_nActive;
    ReportEnded(*pTransfer, TransferOutcome::Finished);
    return true;
}
