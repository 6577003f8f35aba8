#pragma once

// How a reply finds its socket and its target, the same for both transports: the peer's transfer
// socket, or the server's socket its request arrived at; the peer's address in that socket's
// family; and the local address named as the source where the socket is bound to every address.

#include "DatagramSender.h"
#include "LocalAddress.h"
#include "SocketAddress.h"
#include "SocketSet.h"

#include <span>
#include <sys/socket.h>

// What a message points at while it waits to be sent.
struct ReplySlot {
    SocketAddress target;
    LocalAddressControl control;
    iovec io;
};

// Fills message (pointing into slot and at packet) and nFd; 0, or why the reply cannot leave:
// EBADF when no socket is there for the peer, EAFNOSUPPORT when that socket cannot reach its
// address, EMSGSIZE when the packet is longer than any datagram the server sends.
int AddressReply(const SocketSet& sockets, const TftpPeer& peer, std::span<const uint8_t> packet,
                 ReplySlot& slot, msghdr& message, int& nFd);
