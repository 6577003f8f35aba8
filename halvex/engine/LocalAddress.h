#pragma once

// The local address of a datagram, as control data: where a received one was sent to
// (IP_PKTINFO, or IP_RECVDSTADDR where the system has no IP_PKTINFO), and where a reply is to
// leave from (IP_PKTINFO, or IP_SENDSRCADDR). Shared by both of the server's transports.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#if defined(IP_PKTINFO)
inline constexpr size_t LOCAL_ADDRESS_CONTROL_SIZE = CMSG_SPACE(sizeof(in_pktinfo));
#else
inline constexpr size_t LOCAL_ADDRESS_CONTROL_SIZE = CMSG_SPACE(sizeof(in_addr));
#endif

struct alignas(cmsghdr) LocalAddressControl {
    char bytes[LOCAL_ADDRESS_CONTROL_SIZE];
};

// The address a received datagram was sent to, host byte order; 0 when the message says none.
inline uint32_t ReceivedLocalAddress(msghdr& message) {
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader;
         pHeader = CMSG_NXTHDR(&message, pHeader)) {
        if (pHeader->cmsg_level != IPPROTO_IP)
            continue;
#if defined(IP_PKTINFO)
        if (pHeader->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
            return ntohl(info.ipi_addr.s_addr);
        }
#elif defined(IP_RECVDSTADDR)
        if (pHeader->cmsg_type == IP_RECVDSTADDR) {
            in_addr address;
            std::memcpy(&address, CMSG_DATA(pHeader), sizeof address);
            return ntohl(address.s_addr);
        }
#endif
    }
    return 0;
}

// Makes nLocalAddress (host byte order) the source of the message, in control; 0 leaves the
// choice to the system.
inline void SetSourceAddress(msghdr& message, LocalAddressControl& control, uint32_t nLocalAddress) {
#if defined(IP_PKTINFO) || defined(IP_SENDSRCADDR)
    if (nLocalAddress == 0)
        return;
    std::memset(control.bytes, 0, sizeof control.bytes);
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
    pHeader->cmsg_level = IPPROTO_IP;
#if defined(IP_PKTINFO)
    pHeader->cmsg_type = IP_PKTINFO;
    pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(nLocalAddress);
    std::memcpy(CMSG_DATA(pHeader), &info, sizeof info);
#else
    pHeader->cmsg_type = IP_SENDSRCADDR;
    pHeader->cmsg_len = CMSG_LEN(sizeof(in_addr));
    in_addr address{};
    address.s_addr = htonl(nLocalAddress);
    std::memcpy(CMSG_DATA(pHeader), &address, sizeof address);
#endif
#else
    (void)message;
    (void)control;
    (void)nLocalAddress;
#endif
}
