/*
 * Chooses the socket and fills a msghdr for one reply, checking in turn that a socket exists, that
 * the packet fits and that the peer's address converts to that socket's family.
 */
#include "ReplyAddress.h"

#include "TftpPacket.h"

#include <cerrno>

int AddressReply(const SocketSet& sockets, const TftpPeer& peer, std::span<const uint8_t> packet,
                 ReplySlot& slot, msghdr& message, int& nFd) {
    int nFamily = 0;
    bool bNameSource = true;
    nFd = sockets.FdFor(peer, nFamily, bNameSource);
    if (nFd < 0)
        return EBADF;
    if (packet.size() > TFTP_MAX_LONG_DATAGRAM)
        return EMSGSIZE;
    const socklen_t nTargetLength =
        ToSocketAddress(nFamily, peer.address, peer.nPort, peer.nInterface, slot.target);
    if (nTargetLength == 0)
        return EAFNOSUPPORT;
    // The message points into slot and at packet, so both must outlive the send; the const_cast
    // only fits iovec's field type.
    slot.io = {const_cast<uint8_t*>(packet.data()), packet.size()};
    message = {};
    message.msg_name = &slot.target;
    message.msg_namelen = nTargetLength;
    message.msg_iov = &slot.io;
    message.msg_iovlen = 1;
    // A transfer's socket bound to the request's address sends from it without saying so.
    if (bNameSource)
        SetSourceAddress(message, slot.control, nFamily, peer.localAddress, peer.nInterface);
    return 0;
}
