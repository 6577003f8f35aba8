#include "TransferFactory.h"

#include "DownloadLookup.h"
#include "MissingFolders.h"
#include "ReadTransfer.h"
#include "StatusText.h"
#include "TftpNames.h"
#include "TftpPacket.h"
#include "UploadFile.h"
#include "WriteTransfer.h"

namespace {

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

TransferRefusal NoDescriptorsRefusal(const TransferAsk& ask) {
    return {TransferFailure::NoDescriptors, TFTP_ERR_UNDEFINED,
            "Server out of file descriptors, try again later",
            FormatStatus("Cannot open %s for %s: no file descriptor left",
                         ShownName(ask.strName).c_str(), FormatPeer(ask.from).c_str())};
}

std::optional<TransferRefusal> TransferFactory::CheckName(const TransferAsk& ask) const {
    const std::string strShown = ShownName(ask.strName);
    if (ask.bWrite && (!m_settings.bEnableWrite || IsBlankDirectory(m_settings.strWriteDir) ||
                       HasControlBytes(ask.strName)))
        return TransferRefusal{TransferFailure::Refused, TFTP_ERR_WRITE_DENIED,
                               "Write not permitted",
                               FormatStatus("Write Rejected for %s", strShown.c_str())};
    if (!ask.bWrite && HasControlBytes(ask.strName))
        return TransferRefusal{TransferFailure::NotFound, TFTP_ERR_NOT_FOUND, "File not found",
                               FormatStatus("Unknown File %s", strShown.c_str())};
    return std::nullopt;
}

std::optional<TransferRefusal> TransferFactory::CheckOptions(const TransferAsk& ask) const {
    if (!m_settings.bNegotiateOptions.value_or(false) || !ask.requested.bMalformed)
        return std::nullopt;
    return TransferRefusal{TransferFailure::BadOptions, TFTP_ERR_OPTION, "Malformed option list",
                           FormatStatus("Malformed options in the request for %s from %s",
                                        ShownName(ask.strName).c_str(),
                                        FormatPeer(ask.from).c_str())};
}

std::optional<TransferRefusal> TransferFactory::CheckFreeSpace(const TransferAsk& ask) const {
    // An announced size that the disk cannot hold is refused before a byte is sent.
    const std::optional<uint64_t> nAnnounced = RequestedTransferSize(ask.requested);
    const std::optional<uint64_t> nFree = FreeBytes(m_settings.strWriteDir);
    if (!nAnnounced || !nFree || *nAnnounced <= *nFree)
        return std::nullopt;
    return TransferRefusal{
        TransferFailure::DiskFull, TFTP_ERR_DISK_FULL, "Disk full or allocation exceeded",
        FormatStatus("Write of %s refused: %llu bytes announced, %llu free",
                     ShownName(ask.strName).c_str(), static_cast<unsigned long long>(*nAnnounced),
                     static_cast<unsigned long long>(*nFree))};
}

std::optional<TransferRefusal> TransferFactory::OpenFailure(const TransferAsk& ask,
                                                            FileOpenResult result) const {
    if (result == FileOpenResult::Opened)
        return std::nullopt;
    if (result == FileOpenResult::NoDescriptors)
        return NoDescriptorsRefusal(ask);
    const std::string strShown = ShownName(ask.strName);
    if (ask.bWrite)
        return TransferRefusal{TransferFailure::Refused, TFTP_ERR_OPEN_FAILED, "File Open Failed",
                               FormatStatus("File Open Failedfor %s", strShown.c_str())};
    return TransferRefusal{TransferFailure::NotFound, TFTP_ERR_NOT_FOUND, "File not found",
                           FormatStatus("Unknown File %s", strShown.c_str()) +
                               MissingReadFoldersNote(m_settings.readDirs)};
}

bool TransferFactory::TakePort(TransferRequest& request) const {
    request.peer.nLocalPort = 0;
    if (!m_pPorts)
        return true;
    request.peer.nLocalPort =
        m_pPorts->OpenPort(request.peer.localAddress, request.peer.nInterface);
    return request.peer.nLocalPort != 0;
}

NegotiatedOptions TransferFactory::Negotiate(const TransferAsk& ask, uint64_t nFileSize) const {
    if (!m_settings.bNegotiateOptions.value_or(false) || ask.requested.options.empty())
        return {};
    const uint32_t nPathLimit = m_pPathLimit
                                    ? m_pPathLimit(ask.from.localAddress, ask.from.nInterface)
                                    : TFTP_MAX_BLOCK_OPTION;
    // Without ports of their own, a window of blocks would follow any ACK sent to the server's
    // port in the client's name.
    return NegotiateOptions(ask.requested, ask.bWrite, nFileSize, nPathLimit,
                            m_pPorts ? TFTP_MAX_WINDOW_OPTION : 1);
}

std::variant<MadeTransfer, TransferRefusal> TransferFactory::Make(const TransferAsk& ask) {
    if (ask.bWrite) {
        if (std::optional<TransferRefusal> refusal = CheckFreeSpace(ask))
            return *refusal;
    }
    SourceFile source;
    UploadFile upload;
    TransferRequest request;
    request.strName = ask.strName;
    request.peer = ask.from;
    request.bWrite = ask.bWrite;
    request.client =
        m_pDirectory ? m_pDirectory->Identify(ask.from) : ClientIdentity{ask.from.address, {}, {}};
    FileOpenResult result = FileOpenResult::Failed;
    if (ask.bWrite) {
        const std::optional<std::string> strRelative = TransferRelativeName(ask.strName);
        if (strRelative)
            result = upload.Begin(m_settings.strWriteDir, *strRelative);
    } else {
        DownloadLookup lookup = LookUpDownload(m_settings.readDirs, ask.strName, source);
        result = lookup.result;
        request.strFolder = std::move(lookup.strFolder);
    }
    if (std::optional<TransferRefusal> refusal = OpenFailure(ask, result))
        return *refusal;
    if (!TakePort(request))
        return NoDescriptorsRefusal(ask);
    request.options = Negotiate(ask, ask.bWrite ? 0 : source.Size());
    MadeTransfer made;
    if (request.options.Any())
        made.strOptions = request.strOptions = Summary(request.options);
    if (m_pPorts && ask.bWrite && request.options.nWindowSize > 1)
        m_pPorts->SetBursts(request.peer.nLocalPort, true);
    if (ask.bWrite)
        made.pTransfer = std::make_unique<WriteTransfer>(m_host, std::move(request), m_pPorts,
                                                         std::move(upload));
    else
        made.pTransfer =
            std::make_unique<ReadTransfer>(m_host, std::move(request), m_pPorts, std::move(source));
    return made;
}
