// Datagrams that cannot be read whole: never guessed at. A request without its zero bytes is
// refused, so that its client learns why; anything else is dropped with one status text.

#include "StatusText.h"
#include "TftpServer.h"

namespace {

const char* KindOf(uint16_t nOpcode) {
    switch (nOpcode) {
    case TFTP_DATA:
        return "DATA";
    case TFTP_ACK:
        return "ACK";
    case TFTP_ERROR:
        return "ERROR";
    default:
        return "request";
    }
}

} // namespace

void TftpServer::OnMalformed(const DecodedDatagram& datagram, size_t nLength, const TftpPeer& from,
                             bool bTransferPort) {
    if (datagram.fault == DatagramFault::NoOpcode) {
        ShowFromNetwork(FormatStatus("Dropped a datagram of %zu byte%s from %s: no opcode", nLength,
                                     nLength == 1 ? "" : "s", FormatPeer(from).c_str()));
        return;
    }
    const bool bRequest = datagram.nOpcode == TFTP_RRQ || datagram.nOpcode == TFTP_WRQ;
    if (!bRequest || bTransferPort) {
        // A request at a transfer's port is never served, whole or not.
        if (!bRequest)
            ShowFromNetwork(FormatStatus("Dropped a %zu-byte %s from %s: too short", nLength,
                                         KindOf(datagram.nOpcode), FormatPeer(from).c_str()));
        return;
    }
    const bool bWrite = datagram.nOpcode == TFTP_WRQ;
    Refuse(datagram.strFileName, bWrite, from, TransferFailure::Malformed, TFTP_ERR_ILLEGAL,
           "Illegal TFTP operation",
           FormatStatus("Refused %s of %s from %s: the request's %s has no zero byte after it",
                        bWrite ? "write" : "read", ShownName(datagram.strFileName).c_str(),
                        FormatPeer(from).c_str(),
                        // A name without its zero byte runs to the datagram's end.
                        TFTP_OPCODE_SIZE + datagram.strFileName.size() == nLength ? "file name"
                                                                                  : "mode"));
}
