/*
 * Works out the largest TFTP block that fits one datagram on the interface a request arrived at.
 * The MTU is read by interface index with SIOCGIFMTU, or else found by matching the local address
 * against getifaddrs. The IP, UDP and TFTP headers are then taken off it.
 */
#include "PathLimit.h"

#include "TftpOptions.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// UDP and the TFTP DATA header; IPv4 without options adds 20 bytes, IPv6 40.
constexpr uint32_t UDP_AND_TFTP = 8 + 4;
constexpr uint32_t IPV4_HEADER = 20;
constexpr uint32_t IPV6_HEADER = 40;
constexpr uint32_t IPV6_MIN_MTU = 1280;

int MtuOf(const char* pInterface) {
    // A socket opened only to carry the ioctl; any failure gives 0, an unknown MTU.
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return 0;
    ifreq request{};
    std::strncpy(request.ifr_name, pInterface, IFNAMSIZ - 1);
    const int nMtu = ::ioctl(nFd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : 0;
    ::close(nFd);
    return nMtu;
}

NetAddress AddressOf(const sockaddr* pAddress) {
    // IPv4 goes into the mapped form so that it compares equal to local; other families give no
    // address.
    if (pAddress->sa_family == AF_INET)
        return NetAddress(ntohl(reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr.s_addr));
    if (pAddress->sa_family == AF_INET6)
        return NetAddress::FromBytes(&reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr);
    return {};
}

// The MTU of the interface that holds local; 0 when none does.
int MtuByAddress(const NetAddress& local) {
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return 0;
    int nMtu = 0;
    // Every 127.x.y.z address is the loopback interface's, though it names only 127.0.0.1.
    for (const ifaddrs* p = pList; p && nMtu == 0; p = p->ifa_next) {
        if (!p->ifa_addr)
            continue;
        const NetAddress address = AddressOf(p->ifa_addr);
        // The loop stops at the first matching interface whose MTU could be read.
        if ((!address.IsNone() && address == local) ||
            (local.IsLoopback() && (p->ifa_flags & IFF_LOOPBACK)))
            nMtu = MtuOf(p->ifa_name);
    }
    ::freeifaddrs(pList);
    return nMtu;
}

} // namespace

uint32_t InterfaceBlockLimit(const NetAddress& local, uint32_t nInterface) {
    if (local.IsNone() && nInterface == 0)
        return TFTP_MAX_BLOCK_OPTION;
    int nMtu = 0;
    char name[IF_NAMESIZE] = {};
    if (nInterface != 0 && ::if_indextoname(nInterface, name))
        nMtu = MtuOf(name);
    if (nMtu == 0 && !local.IsNone())
        nMtu = MtuByAddress(local);
    // Without a local address the IPv4 headers, 32 bytes, are assumed.
    const bool bIPv6 = !local.IsNone() && !local.IsIPv4();
    const uint32_t nHeaders = (bIPv6 ? IPV6_HEADER : IPV4_HEADER) + UDP_AND_TFTP;
    if (bIPv6 && nMtu > 0)
        nMtu = std::max<int>(nMtu, IPV6_MIN_MTU);
    // An unknown MTU (0), or one too small for the smallest block, leaves the limit at its
    // largest.
    if (nMtu <= static_cast<int>(nHeaders + TFTP_MIN_BLOCK_OPTION))
        return TFTP_MAX_BLOCK_OPTION;
    // IPv4 on MTU 1500 gives 1500 − 32 = 1468, and IPv6 gives 1500 − 52 = 1448; IPv4 loopback at
    // 65536 is capped to the largest block.
    return std::min(static_cast<uint32_t>(nMtu) - nHeaders, TFTP_MAX_BLOCK_OPTION);
}
