#pragma once

// A peer's address in the form a socket of either family takes and gives: an IPv6 socket names
// IPv4 peers as mapped addresses, an IPv4 socket names IPv4 peers only.

#include "NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

union SocketAddress {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

// The address for a socket of nFamily; its length, or 0 when that socket cannot reach it (an
// IPv6 address from an IPv4 socket).
inline socklen_t ToSocketAddress(int nFamily, const NetAddress& address, uint16_t nPort,
                                 uint32_t nScope, SocketAddress& out) {
    if (nFamily == AF_INET6) {
        out.v6 = {};
        out.v6.sin6_family = AF_INET6;
        out.v6.sin6_port = htons(nPort);
        std::memcpy(&out.v6.sin6_addr, address.bytes.data(), 16);
        out.v6.sin6_scope_id = address.IsLinkLocal() ? nScope : 0;
        return sizeof out.v6;
    }
    if (!address.IsIPv4() && !address.IsNone())
        return 0;
    out.v4 = {};
    out.v4.sin_family = AF_INET;
    out.v4.sin_port = htons(nPort);
    out.v4.sin_addr.s_addr = htonl(address.IPv4());
    return sizeof out.v4;
}

// False for a family other than IPv4 and IPv6.
inline bool FromSocketAddress(const SocketAddress& in, NetAddress& address, uint16_t& nPort) {
    if (in.any.sa_family == AF_INET6) {
        address = NetAddress::FromBytes(&in.v6.sin6_addr);
        nPort = ntohs(in.v6.sin6_port);
        return true;
    }
    if (in.any.sa_family == AF_INET) {
        address = NetAddress(ntohl(in.v4.sin_addr.s_addr));
        nPort = ntohs(in.v4.sin_port);
        return true;
    }
    return false;
}
