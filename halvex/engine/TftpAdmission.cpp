// Requests refused for a limit of the server: transfers in all, per client, file descriptors.

#include "StatusText.h"
#include "TftpServer.h"

namespace {

std::string Shown(std::string_view strName) {
    return EscapeControlBytes(strName);
}

} // namespace

bool TftpServer::AdmitRequest(std::string_view strName, const char* pKind, const TftpPeer& from) {
    const uint32_t nMaxTotal = EffectiveMaxTransfers(m_limits);
    const bool bWrite = std::string_view(pKind) == "write";
    if (m_nActive >= nMaxTotal) {
        ReportRefused(strName, bWrite, from, TransferFailure::Limit);
        SendLongError(TFTP_ERR_UNDEFINED, "Server busy: too many transfers, try again later", from);
        ShowStatus(FormatStatus("Refused %s of %s from %s: %u transfers running, the limit", pKind,
                                Shown(strName).c_str(), FormatPeer(from).c_str(), nMaxTotal));
        return false;
    }
    if (m_limits.nMaxPerClient == 0)
        return true;
    uint32_t nFromClient = 0;
    for (const TftpTransfer* p = m_pHead; p; p = p->pNext)
        nFromClient += !p->bDone && p->peer.nAddress == from.nAddress;
    if (nFromClient >= m_limits.nMaxPerClient) {
        ReportRefused(strName, bWrite, from, TransferFailure::Limit);
        SendLongError(TFTP_ERR_UNDEFINED, "Too many transfers from your address, try again later",
                      from);
        ShowStatus(FormatStatus("Refused %s of %s from %s: %u transfers from that address, the "
                                "limit",
                                pKind, Shown(strName).c_str(), FormatPeer(from).c_str(),
                                nFromClient));
        return false;
    }
    return true;
}

void TftpServer::RefuseForDescriptors(std::string_view strName, bool bWrite, const TftpPeer& from) {
    ReportRefused(strName, bWrite, from, TransferFailure::NoDescriptors);
    SendLongError(TFTP_ERR_UNDEFINED, "Server out of file descriptors, try again later", from);
    ShowStatus(FormatStatus("Cannot open %s for %s: no file descriptor left",
                            Shown(strName).c_str(), FormatPeer(from).c_str()));
}
