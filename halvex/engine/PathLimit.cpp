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

// IPv4 without options, UDP, and the TFTP DATA header.
constexpr uint32_t HEADERS = 20 + 8 + 4;

bool IsLoopback(uint32_t nAddress) {
    return (nAddress >> 24) == 127;
}

int MtuOf(const char* pInterface) {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return 0;
    ifreq request{};
    std::strncpy(request.ifr_name, pInterface, IFNAMSIZ - 1);
    const int nMtu = ::ioctl(nFd, SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : 0;
    ::close(nFd);
    return nMtu;
}

} // namespace

uint32_t InterfaceBlockLimit(uint32_t nLocalAddress) {
    if (nLocalAddress == 0)
        return TFTP_MAX_BLOCK_OPTION;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return TFTP_MAX_BLOCK_OPTION;
    int nMtu = 0;
    // Every 127.x.y.z address is the loopback interface's, though it names only 127.0.0.1.
    for (const ifaddrs* p = pList; p && nMtu == 0; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        const uint32_t nAddress =
            ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if (nAddress == nLocalAddress ||
            (IsLoopback(nLocalAddress) && (p->ifa_flags & IFF_LOOPBACK)))
            nMtu = MtuOf(p->ifa_name);
    }
    ::freeifaddrs(pList);
    if (nMtu <= static_cast<int>(HEADERS + TFTP_MIN_BLOCK_OPTION))
        return TFTP_MAX_BLOCK_OPTION;
    return std::min(static_cast<uint32_t>(nMtu) - HEADERS, TFTP_MAX_BLOCK_OPTION);
}
