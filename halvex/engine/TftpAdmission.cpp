// Who gets a transfer: limits in all and per client address, with transfers whose peer never
// answered making way for a new request rather than locking everybody out, and finished uploads
// giving back the sockets they keep for a repeat of their last block before a request lacks one.

#include "StatusText.h"
#include "TftpServer.h"

#include <algorithm>

bool TftpServer::EvictOldestSilent(const NetAddress& address, bool bAnyAddress) {
    Transfer* pOldest = nullptr;
    for (const auto& pTransfer : m_transfers) {
        if (pTransfer->Answered() || !pTransfer->Holding() ||
            (!bAnyAddress && pTransfer->Peer().address != address))
            continue;
        if (!pOldest || pTransfer->StartedAt() < pOldest->StartedAt())
            pOldest = pTransfer.get();
    }
    if (!pOldest)
        return false;
    Handle(pOldest, [](Transfer& t) { t.Evict(); });
    return true;
}

bool TftpServer::ReleaseOldestFinished() {
    Transfer* pOldest = nullptr;
    for (const auto& pTransfer : m_transfers) {
        if (pTransfer->Holding() || pTransfer->Ended() || pTransfer->Peer().nLocalPort == 0)
            continue;
        if (!pOldest || pTransfer->StartedAt() < pOldest->StartedAt())
            pOldest = pTransfer.get();
    }
    if (!pOldest)
        return false;
    // Its end was reported when its last block was stored: it just goes, with its socket.
    Handle(pOldest, [](Transfer& t) { t.Replace(); });
    return true;
}

bool TftpServer::AdmitRequest(std::string_view strName, bool bWrite, const TftpPeer& from) {
    const char* pKind = bWrite ? "write" : "read";
    // Every transfer holds a file, and with a port of its own a socket too.
    const uint32_t nPerTransfer = m_pPorts ? 2u : 1u;
    const uint32_t nDescriptors = DescriptorBoundTransfers();
    const uint32_t nBound = std::max(1u, nDescriptors / nPerTransfer);
    const TransferLimits& limits = m_settings.limits;
    const uint32_t nMaxTotal =
        limits.nMaxTransfers == 0 ? nBound : std::min(limits.nMaxTransfers, nBound);
    const uint32_t nMaxSilent = std::max(MIN_UNANSWERED_TOTAL, nMaxTotal / 4);

    uint32_t nActive = 0, nFromClient = 0, nSilent = 0, nSilentFromClient = 0, nFinished = 0;
    for (const auto& pTransfer : m_transfers) {
        if (!pTransfer->Holding()) {
            nFinished += !pTransfer->Ended() && pTransfer->Peer().nLocalPort != 0;
            continue;
        }
        const bool bSame = pTransfer->Peer().address == from.address;
        const bool bSilent = !pTransfer->Answered();
        ++nActive;
        nFromClient += bSame;
        nSilent += bSilent;
        nSilentFromClient += bSame && bSilent;
    }
    while (nFinished > 0 && (nActive + 1) * nPerTransfer + nFinished > nDescriptors &&
           ReleaseOldestFinished())
        --nFinished;
    // Silent transfers are bounded first, per address and in all; then a full table or a client
    // at its limit gives up its oldest silent transfer before a request is refused.
    if (nSilentFromClient >= MAX_UNANSWERED_PER_ADDRESS && EvictOldestSilent(from.address, false)) {
        --nSilentFromClient, --nSilent, --nActive, --nFromClient;
    } else if (nSilent >= nMaxSilent && EvictOldestSilent({}, true)) {
        --nSilent, --nActive;
    }
    if (nActive >= nMaxTotal && !EvictOldestSilent({}, true)) {
        Refuse(strName, bWrite, from, TransferFailure::Limit, TFTP_ERR_UNDEFINED,
               "Server busy: too many transfers, try again later",
               FormatStatus("Refused %s of %s from %s: %u transfers running, the limit", pKind,
                            ShownName(strName).c_str(), FormatPeer(from).c_str(), nMaxTotal));
        return false;
    }
    if (limits.nMaxPerClient == 0 || nFromClient < limits.nMaxPerClient)
        return true;
    if (EvictOldestSilent(from.address, false))
        return true;
    Refuse(strName, bWrite, from, TransferFailure::Limit, TFTP_ERR_UNDEFINED,
           "Too many transfers from your address, try again later",
           FormatStatus("Refused %s of %s from %s: %u transfers from that address, the limit",
                        pKind, ShownName(strName).c_str(), FormatPeer(from).c_str(), nFromClient));
    return false;
}
