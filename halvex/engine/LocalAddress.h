#pragma once

// The local address of a datagram, as control data: where a received one was sent to
// (IPV6_PKTINFO on an IPv6 socket, which reports IPv4 datagrams as mapped addresses; IP_PKTINFO,
// or IP_RECVDSTADDR where the system has no IP_PKTINFO, on an IPv4 one), and where a reply is to
// leave from. Shared by both of the server's transports.

#include "NetAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(IP_PKTINFO)
inline constexpr size_t LOCAL_ADDRESS_CONTROL_SIZE =
    std::max(CMSG_SPACE(sizeof(in_pktinfo)), CMSG_SPACE(sizeof(in6_pktinfo)));
#else
inline constexpr size_t LOCAL_ADDRESS_CONTROL_SIZE =
    std::max(CMSG_SPACE(sizeof(in_addr)), CMSG_SPACE(sizeof(in6_pktinfo)));
#endif

struct alignas(cmsghdr) LocalAddressControl {
    char bytes[LOCAL_ADDRESS_CONTROL_SIZE];
};

// The address a received datagram was sent to, and the interface it came in on (0 when the
// message does not say); none when the message says nothing.
inline NetAddress ReceivedLocalAddress(msghdr& message, uint32_t& nInterface) {
    nInterface = 0;
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader;
         pHeader = CMSG_NXTHDR(&message, pHeader)) {
        if (pHeader->cmsg_level == IPPROTO_IPV6 && pHeader->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
            nInterface = info.ipi6_ifindex;
            return NetAddress::FromBytes(&info.ipi6_addr);
        }
        if (pHeader->cmsg_level != IPPROTO_IP)
            continue;
#if defined(IP_PKTINFO)
        if (pHeader->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
            nInterface = static_cast<uint32_t>(info.ipi_ifindex);
            return NetAddress(ntohl(info.ipi_addr.s_addr));
        }
#elif defined(IP_RECVDSTADDR)
        if (pHeader->cmsg_type == IP_RECVDSTADDR) {
            in_addr address;
            std::memcpy(&address, CMSG_DATA(pHeader), sizeof address);
            return NetAddress(ntohl(address.s_addr));
        }
#endif
    }
    return {};
}

// Puts one control item into message, whose control buffer holds nothing else.
template <typename T>
inline void PutControl(msghdr& message, int nLevel, int nType, const T& value) {
    message.msg_controllen = CMSG_SPACE(sizeof value);
    cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
    pHeader->cmsg_level = nLevel;
    pHeader->cmsg_type = nType;
    pHeader->cmsg_len = CMSG_LEN(sizeof value);
    std::memcpy(CMSG_DATA(pHeader), &value, sizeof value);
}

// Makes local the source of a message sent on a socket of nFamily, in control; none leaves the
// choice to the system. A link-local source names its interface.
inline void SetSourceAddress(msghdr& message, LocalAddressControl& control, int nFamily,
                             const NetAddress& local, uint32_t nInterface) {
    if (local.IsNone())
        return;
    std::memset(control.bytes, 0, sizeof control.bytes);
    message.msg_control = control.bytes;
    if (nFamily == AF_INET6) {
        in6_pktinfo info{};
        std::memcpy(&info.ipi6_addr, local.bytes.data(), 16);
        info.ipi6_ifindex = local.IsLinkLocal() ? nInterface : 0;
        PutControl(message, IPPROTO_IPV6, IPV6_PKTINFO, info);
        return;
    }
#if defined(IP_PKTINFO)
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(local.IPv4());
    PutControl(message, IPPROTO_IP, IP_PKTINFO, info);
#elif defined(IP_SENDSRCADDR)
    in_addr address{};
    address.s_addr = htonl(local.IPv4());
    PutControl(message, IPPROTO_IP, IP_SENDSRCADDR, address);
#else
    message.msg_control = nullptr;
    (void)nInterface;
#endif
}
