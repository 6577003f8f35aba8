/*
 * Turns a parsed read or write request into either a ready transfer or a refusal that carries a
 * TFTP error code, the ERROR packet's text and a status line. Make runs its steps in a fixed
 * order: free space for writes, name mapping, the kept-file check, opening the upload or looking
 * up the download, taking the transfer's own port, and then option negotiation. The first step
 * that fails returns its refusal, and no later step runs. Make does not call CheckName or
 * CheckOptions itself. Settings are read through the borrowed reference on every call, so a change
 * applies from the next request on.
 */
#include "TransferFactory.h"

#include "DownloadLookup.h"
#include "KeptFiles.h"
#include "MissingFolders.h"
#include "ReadTransfer.h"
#include "RequestNamePolicy.h"
#include "StatusText.h"
#include "TftpNames.h"
#include "TftpPacket.h"
#include "UploadFile.h"
#include "WriteTransfer.h"

namespace {

// Joins the acknowledged options as "name value" pairs separated by ", ". For example, blksize
// 1468 and tsize 4194304 give "blksize 1468, tsize 4194304". With nothing acknowledged the result
// is empty.
std::string Summary(const NegotiatedOptions& negotiated) {
    std::string strText;
    for (const auto& [strName, strValue] : negotiated.acknowledged) {
        // The separator goes only between pairs, so there is no leading or trailing comma.
        if (!strText.empty())
            strText += ", ";
        strText += ShownName(strName) + " " + strValue;
    }
    return strText;
}

} // namespace

// Make uses this both when opening the file runs out of descriptors and when no port socket can be
// had for a reason other than a full range. The peer gets the undefined error code with a hint to
// retry.
TransferRefusal NoDescriptorsRefusal(const TransferAsk& ask) {
    return {TransferFailure::NoDescriptors, TFTP_ERR_UNDEFINED,
            "Server out of file descriptors, try again later",
            FormatStatus("Cannot open %s for %s: no file descriptor left",
                         ShownName(ask.strName).c_str(), FormatPeer(ask.from).c_str())};
}

// The raw name goes only into the status line; every check runs on the cleaned name.
std::optional<TransferRefusal> TransferFactory::CheckName(const TransferAsk& ask) const {
    const std::string strShown = ShownName(ask.strName);
    // Junk bytes at the end are dropped by the name rules; what is left must be a name.
    const std::string strClean = CleanedName(ask.strName, ask.bWrite, m_settings.names);
    // Writes switched off, a blank write folder and control bytes in the name all give the same
    // write-denied answer.
    if (ask.bWrite && (!m_settings.bEnableWrite || IsBlankDirectory(m_settings.strWriteDir) ||
                       HasControlBytes(strClean)))
        return TransferRefusal{TransferFailure::Refused, TFTP_ERR_WRITE_DENIED,
                               "Write not permitted",
                               FormatStatus("Write Rejected for %s", strShown.c_str())};
    // A read whose name has control bytes gets the same code and text as a file that does not
    // exist.
    if (!ask.bWrite && HasControlBytes(strClean))
        return TransferRefusal{TransferFailure::NotFound, TFTP_ERR_NOT_FOUND, "File not found",
                               FormatStatus("Unknown File %s", strShown.c_str())};
    return std::nullopt;
}

std::optional<TransferRefusal> TransferFactory::CheckOptions(const TransferAsk& ask) const {
    // An unset setting counts as off through value_or(false). With negotiation off, Negotiate
    // ignores the options, so a malformed list is let through here.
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
    // No refusal when either value is unknown, whether there is no announced size or the free
    // space cannot be read. Equality passes: 1000 bytes announced with 1000 free goes on, while
    // 1001 is refused.
    if (!nAnnounced || !nFree || *nAnnounced <= *nFree)
        return std::nullopt;
    return TransferRefusal{
        TransferFailure::DiskFull, TFTP_ERR_DISK_FULL, "Disk full or allocation exceeded",
        FormatStatus("Write of %s refused: %llu bytes announced, %llu free",
                     ShownName(ask.strName).c_str(), static_cast<unsigned long long>(*nAnnounced),
                     static_cast<unsigned long long>(*nFree))};
}

// The checks run in order: Opened is no refusal, then the descriptor shortage, then an existing
// file, and only then the split by direction.
std::optional<TransferRefusal> TransferFactory::OpenFailure(const TransferAsk& ask,
                                                            FileOpenResult result) const {
    if (result == FileOpenResult::Opened)
        return std::nullopt;
    if (result == FileOpenResult::NoDescriptors)
        return NoDescriptorsRefusal(ask);
    const std::string strShown = ShownName(ask.strName);
    if (result == FileOpenResult::Exists)
        return TransferRefusal{
            TransferFailure::Refused, TFTP_ERR_FILE_EXISTS, "File already exists",
            FormatStatus("Write of %s refused: the file exists, and uploads only create new files",
                         strShown.c_str())};
    // A failed write gets the open-failed code. A failed read is reported as not found and has the
    // note about missing read folders appended.
    if (ask.bWrite)
        return TransferRefusal{TransferFailure::Refused, TFTP_ERR_OPEN_FAILED, "File Open Failed",
                               FormatStatus("File Open Failedfor %s", strShown.c_str())};
    return TransferRefusal{TransferFailure::NotFound, TFTP_ERR_NOT_FOUND, "File not found",
                           FormatStatus("Unknown File %s", strShown.c_str()) +
                               MissingReadFoldersNote(m_settings.readDirs)};
}

// Used when the lookup found nothing. NotFoundReason builds the text from the lookup and the
// case-fallback setting, and the read-folder note follows it.
TransferRefusal TransferFactory::NotFound(const TransferAsk& ask,
                                          const DownloadLookup& lookup) const {
    return TransferRefusal{
        TransferFailure::NotFound, TFTP_ERR_NOT_FOUND, "File not found",
        NotFoundReason(ShownName(ask.strName), lookup, m_settings.names.bCaseFallback) +
            MissingReadFoldersNote(m_settings.readDirs)};
}

std::optional<TransferRefusal> TransferFactory::MappingRefusal(const TransferAsk& ask,
                                                               const NameMapping& mapping) const {
    const std::string strShown = ShownName(ask.strName);
    // The rule's reason is escaped before it goes into the status line, because it may hold bytes
    // taken from the request.
    const std::string strReason = EscapeControlBytes(mapping.strReason);
    switch (mapping.kind) {
    case NameMapping::Kind::Mapped:
        break;
    // A refused mapping is an access violation in both directions.
    case NameMapping::Kind::Refused:
        return TransferRefusal{TransferFailure::Refused, TFTP_ERR_ACCESS, "Access violation",
                               FormatStatus("Request for %s from %s %s", strShown.c_str(),
                                            FormatPeer(ask.from).c_str(), strReason.c_str())};
    // A mapping that failed counts as not found. Writes still answer with the access code and
    // text, and reads with not found.
    case NameMapping::Kind::Failed:
        return TransferRefusal{
            TransferFailure::NotFound, ask.bWrite ? TFTP_ERR_ACCESS : TFTP_ERR_NOT_FOUND,
            ask.bWrite ? "Access violation" : "File not found",
            FormatStatus("%s not found: %s", strShown.c_str(), strReason.c_str())};
    }
    return std::nullopt;
}

// Only a configured range that is full produces a refusal of its own. With an unrestricted range,
// or any errno other than EADDRINUSE, this returns false and leaves the refusal empty, and Make
// falls back to NoDescriptorsRefusal.
bool TransferFactory::TakePortInRange(TransferRequest& request,
                                      std::optional<TransferRefusal>& refusal) const {
    if (TakePort(request))
        return true;
    const PortRange& range = m_settings.transferPorts;
    // errno is read straight after TakePort. Any call placed in between could overwrite the reason
    // that OpenPortIn left.
    if (range.Any() || errno != EADDRINUSE)
        return false;
    refusal = TransferRefusal{
        TransferFailure::Limit, TFTP_ERR_UNDEFINED,
        "Every transfer port is in use, try again later",
        FormatStatus("Request for %s from %s refused: every transfer port of %s is in use",
                     ShownName(request.strName).c_str(), FormatPeer(request.peer).c_str(),
                     PortRangeText(range).c_str())};
    return false;
}

bool TransferFactory::TakePort(TransferRequest& request) const {
    // Local port 0 means the transfer answers from the server's port. It is reset first so that
    // the port copied over from the request's arrival is not kept.
    request.peer.nLocalPort = 0;
    if (!m_pPorts)
        return true;
    // With transfer ports, 0 from OpenPortIn means no socket was had, and that becomes false.
    request.peer.nLocalPort = m_pPorts->OpenPortIn(
        request.peer.localAddress, request.peer.nInterface, m_settings.transferPorts);
    return request.peer.nLocalPort != 0;
}

NegotiatedOptions TransferFactory::Negotiate(const TransferAsk& ask, uint64_t nFileSize) const {
    // No options are granted when negotiation is off or none were asked for. The empty result then
    // makes Make skip the summary.
    if (!m_settings.bNegotiateOptions.value_or(false) || ask.requested.options.empty())
        return {};
    // The largest block is looked up from the local address and interface the request arrived on.
    // Without a lookup function it falls back to the largest block option.
    const uint32_t nPathLimit = m_pPathLimit
                                    ? m_pPathLimit(ask.from.localAddress, ask.from.nInterface)
                                    : TFTP_MAX_BLOCK_OPTION;
    // Without ports of their own, a window of blocks would follow any ACK sent to the server's
    // port in the client's name.
    return NegotiateOptions(ask.requested, ask.bWrite, nFileSize, nPathLimit,
                            m_pPorts ? TFTP_MAX_WINDOW_OPTION : 1);
}

std::variant<MadeTransfer, TransferRefusal> TransferFactory::Make(const TransferAsk& ask) {
    // The free-space check comes before the name is mapped, so it depends only on the size the
    // request announced.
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
    // Without a directory the client is known by its address alone, with no MAC and no unit name.
    request.client =
        m_pDirectory ? m_pDirectory->Identify(ask.from) : ClientIdentity{ask.from.address, {}, {}};
    const NameMapping mapping =
        MapRequestName(ask.strName, ask.bWrite, ask.from.address, m_settings.names);
    if (std::optional<TransferRefusal> refusal = MappingRefusal(ask, mapping))
        return *refusal;
    FileOpenResult result = FileOpenResult::Failed;
    // If TransferRelativeName gives nothing, result stays Failed and OpenFailure answers with the
    // open-failed write refusal.
    if (ask.bWrite) {
        const std::optional<std::string> strRelative = TransferRelativeName(mapping.strName);
        // A kept file is refused before Begin, so no temporary file is created for it.
        if (strRelative && IsKeptFile(m_settings.keptFiles, m_settings.strWriteDir, *strRelative))
            return TransferRefusal{
                TransferFailure::Refused, TFTP_ERR_WRITE_DENIED, "Write not permitted",
                FormatStatus("Write Rejected for %s: the server keeps its own file there",
                             ShownName(ask.strName).c_str())};
        if (strRelative)
            result = upload.Begin(m_settings.strWriteDir, *strRelative, m_settings.uploads);
    } else {
        const DownloadLookup lookup = LookUp(ask, mapping.strName, request.client, source);
        // Only a lookup that found nothing takes the NotFound path with its detailed reason. Other
        // failures, such as a shortage of descriptors, go through OpenFailure.
        if (lookup.result == FileOpenResult::Failed)
            return NotFound(ask, lookup);
        result = lookup.result;
        request.strFolder = lookup.strFolder;
    }
    if (std::optional<TransferRefusal> refusal = OpenFailure(ask, result))
        return *refusal;
    std::optional<TransferRefusal> portRefusal;
    // The port is taken only after the file is open. If it fails, upload and source go out of
    // scope, and the UploadFile destructor removes its temporary file.
    if (!TakePortInRange(request, portRefusal))
        return portRefusal ? *portRefusal : NoDescriptorsRefusal(ask);
    // Downloads pass the file's size so that the size option can be answered. Uploads pass 0.
    request.options = Negotiate(ask, ask.bWrite ? 0 : source.Size());
    MadeTransfer made;
    if (request.options.Any())
        made.strOptions = request.strOptions = Summary(request.options);
    // Only uploads with a window larger than one mark their port for bursts, because then the
    // client sends several data blocks at once to that port.
    if (m_pPorts && ask.bWrite && request.options.nWindowSize > 1)
        m_pPorts->SetBursts(request.peer.nLocalPort, true);
    // The request, the upload and the source are moved into the transfer, which owns them from
    // here on. None of them may be used afterwards.
    if (ask.bWrite)
        made.pTransfer = std::make_unique<WriteTransfer>(m_host, std::move(request), m_pPorts,
                                                         std::move(upload));
    else
        made.pTransfer =
            std::make_unique<ReadTransfer>(m_host, std::move(request), m_pPorts, std::move(source));
    return made;
}

DownloadLookup TransferFactory::LookUp(const TransferAsk& ask, const std::string& strName,
                                       const ClientIdentity& client, SourceFile& source) const {
    DownloadPlaces places;
    places.readDirs = m_settings.readDirs;
    // Client folders join the search only when the setting asks for them.
    if (m_settings.names.bClientFolders)
        places.clientFolders = ClientFolderNames(client);
    places.bCaseFallback = m_settings.names.bCaseFallback;
    DownloadLookup lookup = LookUpDownload(places, strName, source);
    if (lookup.result != FileOpenResult::Opened)
        return lookup;
    // Where a rule, a client's folder or the case picked the file, the log says which one.
    const std::optional<std::string> strAsked = TransferRelativeName(ask.strName);
    bool bPlain = false;
    // The file counts as plain when its path is a read folder plus '/' plus the requested relative
    // name. For example, with /srv/tftp and boot.bin, the path /srv/tftp/boot.bin is plain and
    // logs nothing, while /srv/tftp/x/boot.bin gets a status line. If the name has no relative
    // form, bPlain stays false and the line is always shown.
    for (const std::string& strDir : m_settings.readDirs)
        bPlain = bPlain || (strAsked && lookup.strPath == strDir + '/' + *strAsked);
    if (!bPlain)
        m_host.ShowStatus(FormatStatus("%s served from %s", ShownName(ask.strName).c_str(),
                                       EscapeControlBytes(lookup.strPath).c_str()),
                          ask.from);
    return lookup;
}
