// Reports of the transfer table to its observer.

#include "TftpServer.h"

namespace {

TransferInfo InfoOf(const TftpTransfer& transfer) {
    TransferInfo info;
    info.peer = transfer.peer;
    info.strFile = transfer.strName;
    info.strFolder = transfer.strFolder;
    info.direction = transfer.bWrite ? TransferDirection::Upload : TransferDirection::Download;
    // An upload's size is known once its last block is stored, or from the client's tsize.
    info.bSizeKnown = !transfer.bWrite || transfer.bDone || transfer.bSizeAnnounced;
    info.nSize = transfer.bWrite && (transfer.bDone || !transfer.bSizeAnnounced) ? transfer.nBytes
                                                                                 : transfer.nSize;
    info.nBytes = transfer.nBytes;
    info.nResends = transfer.nResends;
    return info;
}

} // namespace

const char* OutcomeName(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
        return "finished";
    case TransferOutcome::Failed:
        return "failed";
    case TransferOutcome::GivenUp:
        return "given up, the peer was silent";
    case TransferOutcome::Aborted:
        return "aborted, no progress";
    case TransferOutcome::PeerError:
        return "ended by the peer's error";
    case TransferOutcome::Replaced:
        return "replaced by a new request from the same port";
    case TransferOutcome::SizeProbe:
        return "size asked only";
    case TransferOutcome::ShutDown:
        return "stopped, the server shut down";
    }
    return "ended";
}

const char* FailureName(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::None:
        return "";
    case TransferFailure::NotFound:
        return "file not found";
    case TransferFailure::Refused:
        return "not permitted";
    case TransferFailure::DiskFull:
        return "write failed";
    case TransferFailure::Limit:
        return "transfer limit reached";
    case TransferFailure::NoDescriptors:
        return "no file descriptor left";
    case TransferFailure::BadOptions:
        return "malformed options";
    }
    return "";
}

void TftpServer::ReportStarted(const TftpTransfer& transfer) {
    if (m_pObserver)
        m_pObserver->OnTransferStarted(InfoOf(transfer));
}

void TftpServer::ReportProgress(TftpTransfer& transfer) {
    if (transfer.nBytes == transfer.nReportedBytes &&
        transfer.nResends == transfer.nReportedResends)
        return;
    transfer.nReportedBytes = transfer.nBytes;
    transfer.nReportedResends = transfer.nResends;
    if (m_pObserver)
        m_pObserver->OnTransferProgress(InfoOf(transfer));
}

void TftpServer::ReportEnded(const TftpTransfer& transfer, TransferOutcome outcome,
                             TransferFailure failure, std::string_view strDetail) {
    // A finished upload that waits for a repeat of its last block has been reported already.
    if (m_pObserver && !(transfer.bDone && outcome != TransferOutcome::Finished))
        m_pObserver->OnTransferEnded(InfoOf(transfer), outcome, failure, strDetail);
}

void TftpServer::ReportRefused(std::string_view strName, bool bWrite, const TftpPeer& from,
                               TransferFailure failure) {
    if (!m_pObserver)
        return;
    TransferInfo info;
    info.peer = from;
    info.strFile = strName;
    info.direction = bWrite ? TransferDirection::Upload : TransferDirection::Download;
    m_pObserver->OnTransferRefused(info, failure);
}

void TftpServer::EndTransfer(TftpTransfer* pTransfer, TransferOutcome outcome,
                             TransferFailure failure, std::string_view strDetail) {
    ReportEnded(*pTransfer, outcome, failure, strDetail);
    RemoveTransfer(pTransfer);
}
