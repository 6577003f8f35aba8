// Read and write requests: the name, a repeat of a running transfer's request, the options, the
// limits, the file, the transfer's own port; then the transfer starts.

#include "MissingFolders.h"
#include "ReadTransfer.h"
#include "StatusText.h"
#include "TftpServer.h"
#include "WriteTransfer.h"

#include <cerrno>

namespace {

// Joins the acknowledged options as "name value" pairs, for example "blksize 1432, tsize 4096",
// for one status line.
std::string Summary(const NegotiatedOptions& negotiated) {
    std::string strText;
    for (const auto& [strName, strValue] : negotiated.acknowledged) {
        if (!strText.empty())
            strText += ", ";
        strText += ShownName(strName) + " " + strValue;
    }
    return strText;
}

} // namespace

void TftpServer::Refuse(std::string_view strName, bool bWrite, const TftpPeer& from,
                        TransferFailure failure, uint16_t nCode, std::string_view strError,
                        const std::string& strStatus) {
    // The observer hears of the refusal first; the peer then gets an ERROR and the user a status
    // text.
    if (m_pObserver) {
        TransferInfo info;
        info.peer = from;
        info.strFile = strName;
        info.direction = bWrite ? TransferDirection::Upload : TransferDirection::Download;
        m_pObserver->OnTransferRefused(info, failure);
    }
    // Texts of up to 19 characters fit the fixed 24-byte packet. "Write not permitted" is exactly
    // 19, while the server-busy text needs the longer form.
    if (strError.size() <= TFTP_MAX_ERROR_TEXT)
        SendError(nCode, strError, from);
    else
        SendLongError(nCode, strError, from);
    ShowStatus(strStatus);
}

void TftpServer::RefuseForDescriptors(std::string_view strName, bool bWrite, const TftpPeer& from) {
    Refuse(strName, bWrite, from, TransferFailure::NoDescriptors, TFTP_ERR_UNDEFINED,
           "Server out of file descriptors, try again later",
           FormatStatus("Cannot open %s for %s: no file descriptor left",
                        ShownName(strName).c_str(), FormatPeer(from).c_str()));
}

bool TftpServer::TakeRepeatedRequest(std::string_view strName, bool bWrite, const TftpPeer& from) {
    Transfer* pTransfer = FindByPeer(from);
    if (!pTransfer)
        return false;
    if (pTransfer->Holding() && pTransfer->IsWrite() == bWrite && pTransfer->Name() == strName) {
        // The peer did not hear the first answer; the transfer answers again. Once it has moved
        // on its peer has heard it, and the request is stale.
        Handle(pTransfer, [](Transfer& t) { t.OnRepeatedRequest(); });
        return true;
    }
    // Any other request from a peer with a running transfer replaces that transfer, and the
    // request is then served as new.
    Handle(pTransfer, [](Transfer& t) { t.Replace(); });
    return false;
}

void TftpServer::OnRequest(std::span<const uint8_t> datagram, std::string_view strName,
                           bool bWrite, const TftpPeer& from) {
    const std::string strFile(strName);
    const std::string strShown = ShownName(strFile);
    const RequestOptions requested = ReadRequestOptions(datagram);
    const bool bNegotiate = m_settings.bNegotiateOptions.value_or(false);
    // Writes are checked before any repeat handling, so a disabled or blank write folder refuses
    // even a repeated write.
    if (bWrite && (!m_settings.bEnableWrite || IsBlankDirectory(m_settings.strWriteDir) ||
                   HasControlBytes(strFile))) {
        Refuse(strFile, true, from, TransferFailure::Refused, TFTP_ERR_WRITE_DENIED,
               "Write not permitted", FormatStatus("Write Rejected for %s", strShown.c_str()));
        return;
    }
    // A read whose name has a control byte is answered as not found rather than as illegal.
    if (!bWrite && HasControlBytes(strFile)) {
        Refuse(strFile, false, from, TransferFailure::NotFound, TFTP_ERR_NOT_FOUND,
               "File not found", FormatStatus("Unknown File %s", strShown.c_str()));
        return;
    }
    // A repeat is recognised before options and admission are checked, so re-answering a running
    // transfer never counts against the limits.
    if (TakeRepeatedRequest(strFile, bWrite, from))
        return;
    // Option syntax matters only when negotiation is enabled. Otherwise a malformed list is
    // ignored and the plain protocol runs.
    if (bNegotiate && requested.bMalformed) {
        Refuse(strFile, bWrite, from, TransferFailure::BadOptions, TFTP_ERR_OPTION,
               "Malformed option list",
               FormatStatus("Malformed options in the request for %s from %s", strShown.c_str(),
                            FormatPeer(from).c_str()));
        return;
    }
    // Admission comes before any file is opened, so a refused request holds no descriptor.
    if (!AdmitRequest(strFile, bWrite, from))
        return;

    SourceFile source;
    UploadFile upload;
    FileOpenResult result = FileOpenResult::Failed;
    std::string strFolder;
    if (bWrite) {
        // An announced size that the disk cannot hold is refused before a byte is sent.
        const std::optional<uint64_t> nAnnounced = RequestedTransferSize(requested);
        const std::optional<uint64_t> nFree = FreeBytes(m_settings.strWriteDir);
        if (nAnnounced && nFree && *nAnnounced > *nFree) {
            Refuse(strFile, true, from, TransferFailure::DiskFull, TFTP_ERR_DISK_FULL,
                   "Disk full or allocation exceeded",
                   FormatStatus("Write of %s refused: %llu bytes announced, %llu free",
                                strShown.c_str(), static_cast<unsigned long long>(*nAnnounced),
                                static_cast<unsigned long long>(*nFree)));
            return;
        }
        const std::optional<std::string> strRelative = TransferRelativeName(strFile);
        // A '..' component in the name fails the open as if the file could not be created.
        result = strRelative ? upload.Begin(m_settings.strWriteDir, *strRelative)
                             : FileOpenResult::Failed;
    } else {
        // Folders are tried in order and the first that opens the name wins. A NoDescriptors
        // result also stops the search.
        for (const std::string& strDir : m_settings.readDirs) {
            // A blank entry would resolve names against the root of the file system.
            if (IsBlankDirectory(strDir))
                continue;
            const std::string strPath = BuildTransferPath(strDir, strFile);
            // An empty path means a '..' component, which no folder can change, so the search ends
            // with the result still Failed.
            if (strPath.empty())
                break;
            result = source.Open(strPath);
            // strFolder names the last folder tried, which after a successful open is the one
            // holding the file.
            strFolder = strDir;
            if (result != FileOpenResult::Failed)
                break;
        }
    }
    if (result == FileOpenResult::NoDescriptors) {
        RefuseForDescriptors(strFile, bWrite, from);
        return;
    }
    if (result != FileOpenResult::Opened) {
        if (bWrite)
            Refuse(strFile, true, from, TransferFailure::Refused, TFTP_ERR_OPEN_FAILED,
                   "File Open Failed", FormatStatus("File Open Failedfor %s", strShown.c_str()));
        else
            Refuse(strFile, false, from, TransferFailure::NotFound, TFTP_ERR_NOT_FOUND,
                   "File not found",
                   FormatStatus("Unknown File %s", strShown.c_str()) +
                       MissingReadFoldersNote(m_settings.readDirs));
        return;
    }

    TransferRequest request;
    request.strName = strFile;
    request.peer = from;
    request.bWrite = bWrite;
    request.strFolder = strFolder;
    // Zero means the transfer runs on the server's own port; it is replaced only when ports of
    // their own are available.
    request.peer.nLocalPort = 0;
    if (m_pPorts) {
        request.peer.nLocalPort = m_pPorts->OpenPort(from.localAddress, from.nInterface);
        if (request.peer.nLocalPort == 0) {
            RefuseForDescriptors(strFile, bWrite, from);
            return;
        }
    }
    if (bNegotiate && !requested.options.empty()) {
        const uint32_t nPathLimit =
            m_pPathLimit ? m_pPathLimit(from.localAddress, from.nInterface) : TFTP_MAX_BLOCK_OPTION;
        // Without ports of their own, a window of blocks would follow any ACK sent to the
        // server's port in the client's name.
        request.options = NegotiateOptions(requested, bWrite, bWrite ? 0 : source.Size(),
                                           nPathLimit, m_pPorts ? TFTP_MAX_WINDOW_OPTION : 1);
    }
    // Copied before request is moved into the transfer, since the burst check and the lambda still
    // need it.
    const NegotiatedOptions negotiated = request.options;
    if (m_pPorts && bWrite && negotiated.nWindowSize > 1)
        m_pPorts->SetBursts(request.peer.nLocalPort, true);
    std::unique_ptr<Transfer> pNew;
    if (bWrite)
        pNew = std::make_unique<WriteTransfer>(Host(), std::move(request), m_pPorts,
                                               std::move(upload));
    else
        pNew = std::make_unique<ReadTransfer>(Host(), std::move(request), m_pPorts,
                                              std::move(source));
    // The pointer is taken before Insert receives the unique_ptr, because pNew is empty after the
    // move.
    Transfer* pTransfer = pNew.get();
    Insert(std::move(pNew));
    Handle(pTransfer, [&](Transfer& t) {
        // The start is reported before Start runs, and the options or first-block status follows
        // it, so the status lines keep that order.
        ReportStarted(t.Info());
        if (bWrite)
            ShowStatus(FormatStatus("Write File for %s", strShown.c_str()));
        t.Start();
        if (negotiated.Any())
            ShowStatus(FormatStatus("Options for %s: %s", strShown.c_str(),
                                    Summary(negotiated).c_str()));
        else if (!bWrite)
            ShowStatus(FormatStatus("Fisrt Block of %s sent", strShown.c_str()));
    });
}
