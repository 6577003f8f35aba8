/*
 * Builds the start-up texts about listening. It gathers the addresses of the interfaces that are
 * up from getifaddrs, sorts them and drops duplicates, then makes one line per address. It also
 * explains a failed bind in one line.
 */
#include "ListenReport.h"

#include "NetAddress.h"
#include "StatusText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <tuple>
#include <unistd.h>

std::vector<std::string> LocalAddresses(bool bIPv4, bool bIPv6) {
    std::vector<std::string> addresses;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return addresses;
    // (family, not loopback, address): IPv4 first, loopback first within a family.
    std::vector<std::tuple<bool, bool, std::string>> found;
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        // Entries with no address, or on an interface that is down, are skipped.
        if (!p->ifa_addr || !(p->ifa_flags & IFF_UP))
            continue;
        const int nFamily = p->ifa_addr->sa_family;
        if (!(nFamily == AF_INET && bIPv4) && !(nFamily == AF_INET6 && bIPv6))
            continue;
        NetAddress address;
        uint32_t nInterface = 0;
        if (nFamily == AF_INET) {
            address = NetAddress(
                ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr));
        } else {
            const auto* pV6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr);
            address = NetAddress::FromBytes(&pV6->sin6_addr);
            // Only IPv6 entries look up their interface index; IPv4 texts are made with 0.
            nInterface = ::if_nametoindex(p->ifa_name);
        }
        found.emplace_back(nFamily == AF_INET6, !(p->ifa_flags & IFF_LOOPBACK),
                           AddressText(address, nInterface));
    }
    ::freeifaddrs(pList);
    // Only the two flags are compared, never the text. stable_sort keeps the getifaddrs order
    // among entries with equal flags.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    // A text that appears twice keeps its first, best-sorted place, and later copies are dropped.
    for (const auto& [bIPv6Address, bOther, strAddress] : found)
        if (std::find(addresses.begin(), addresses.end(), strAddress) == addresses.end())
            addresses.push_back(strAddress);
    return addresses;
}

std::vector<std::string> ListenTexts(uint16_t nPort, const std::vector<std::string>& addresses) {
    std::vector<std::string> texts;
    for (const std::string& strAddress : addresses)
        texts.push_back(FormatStatus("Serving on address %s, port %u", strAddress.c_str(), nPort));
    return texts;
}

// Any errno other than the two named cases gets strerror's text.
std::string BindFailureCause(int nError, uint16_t nPort) {
    switch (nError) {
    case EADDRINUSE:
        return FormatStatus("UDP port %u is in use by another program: stop that program, or "
                            "start Halvex with --port and a free port.",
                            nPort);
    case EACCES:
        return FormatStatus("Port %u needs a permission this user lacks: serve it with the "
                            "service (as root: systemctl enable --now halvex), or use --port "
                            "with a port above 1023.",
                            nPort);
    default:
        return FormatStatus("UDP port %u cannot be bound: %s.", nPort, std::strerror(nError));
    }
}

std::string NotServingText(uint16_t nPort) {
    return FormatStatus("Not serving: UDP port %u could not be bound", nPort);
}
