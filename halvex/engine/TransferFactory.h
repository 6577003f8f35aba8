#pragma once

// Makes a transfer from a read or write request, or the refusal that answers it instead: the
// name, the options, the file (looked up in the read folders, or begun in the write folder when
// the disk can hold it) and the transfer's own port. The table decides whether a request is
// admitted at all; the factory never sees another transfer.

#include "ClientDirectory.h"
#include "DownloadLookup.h"
#include "FileOpenResult.h"
#include "PathLimit.h"
#include "ServerSettings.h"
#include "TftpOptions.h"
#include "Transfer.h"
#include "TransferHost.h"
#include "TransferObserver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

// A request as it arrived at the server's port.
struct TransferAsk {
    std::string strName;
    bool bWrite = false;
    TftpPeer from;
    RequestOptions requested;

    TransferAsk(std::span<const uint8_t> datagram, std::string_view strFile, bool bWriteRequest,
                const TftpPeer& peer)
        : strName(strFile), bWrite(bWriteRequest), from(peer),
          requested(ReadRequestOptions(datagram)) {}
};

// Why a request gets no transfer: for the observer, the peer and the status line.
struct TransferRefusal {
    TransferFailure failure = TransferFailure::Refused;
    uint16_t nCode = 0;
    std::string strError;  // the ERROR packet's text
    std::string strStatus; // the status line's text
};

// A transfer made, not yet started.
struct MadeTransfer {
    std::unique_ptr<Transfer> pTransfer;
    // What was agreed, for the status line; empty for the plain protocol.
    std::string strOptions;
};

class TransferFactory {
public:
    // The largest block the path to a client carries, by the local address its request arrived
    // at (PathLimit.h; tests put their own).
    using PathLimit = uint32_t (*)(const NetAddress& local, uint32_t nInterface);

    // Both borrowed: the transfers run on host; settings are read at every request.
    TransferFactory(ITransferHost& host, const ServerSettings& settings)
        : m_host(host), m_settings(settings) {}

    // Null: every transfer answers from the server's port, and windowsize is never granted.
    void SetTransferPorts(ITransferPorts* pPorts) { m_pPorts = pPorts; }
    void SetPathLimit(PathLimit pLimit) { m_pPathLimit = pLimit; }
    // Null: a client is known by its address alone.
    void SetClientDirectory(IClientDirectory* pDirectory) { m_pDirectory = pDirectory; }

    // What is refused before anything else: writes that are off, a name no folder may hold.
    std::optional<TransferRefusal> CheckName(const TransferAsk& ask) const;
    // A malformed option list, where options are negotiated.
    std::optional<TransferRefusal> CheckOptions(const TransferAsk& ask) const;
    // The transfer, with its file open and its port taken; or why not.
    std::variant<MadeTransfer, TransferRefusal> Make(const TransferAsk& ask);

private:
    std::optional<TransferRefusal> CheckFreeSpace(const TransferAsk& ask) const;
    std::optional<TransferRefusal> OpenFailure(const TransferAsk& ask, FileOpenResult result) const;
    // The transfer's own port into request.peer; false when none can be had.
    bool TakePort(TransferRequest& request) const;
    // The same; when the port range is full, also the refusal that says so.
    bool TakePortInRange(TransferRequest& request, std::optional<TransferRefusal>& refusal) const;
    // A name the rules refused or could not map.
    std::optional<TransferRefusal> MappingRefusal(const TransferAsk& ask,
                                                  const NameMapping& mapping) const;
    // The download's file in the read folders and the client's folders there.
    DownloadLookup LookUp(const TransferAsk& ask, const std::string& strName,
                          const ClientIdentity& client, SourceFile& source) const;
    TransferRefusal NotFound(const TransferAsk& ask, const DownloadLookup& lookup) const;
    NegotiatedOptions Negotiate(const TransferAsk& ask, uint64_t nFileSize) const;

    ITransferHost& m_host;
    const ServerSettings& m_settings;
    ITransferPorts* m_pPorts = nullptr;
    IClientDirectory* m_pDirectory = nullptr;
    PathLimit m_pPathLimit = InterfaceBlockLimit;
};

// The refusal when no file descriptor is left.
TransferRefusal NoDescriptorsRefusal(const TransferAsk& ask);
