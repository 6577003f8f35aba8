#include "ListenReport.h"

#include "StatusText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

std::vector<std::string> LocalIPv4Addresses() {
    std::vector<std::string> addresses;
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0)
        return addresses;
    std::vector<std::pair<bool, std::string>> found; // (not loopback, address)
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* pAddress = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        ::inet_ntop(AF_INET, &pAddress->sin_addr, text, sizeof text);
        found.emplace_back(!(p->ifa_flags & IFF_LOOPBACK), text);
    }
    ::freeifaddrs(pList);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [bOther, strAddress] : found)
        if (std::find(addresses.begin(), addresses.end(), strAddress) == addresses.end())
            addresses.push_back(strAddress);
    return addresses;
}

std::vector<std::string> ListenTexts(uint16_t nPort) {
    std::vector<std::string> texts;
    for (const std::string& strAddress : LocalIPv4Addresses())
        texts.push_back(FormatStatus("Serving on address %s, port %u", strAddress.c_str(), nPort));
    return texts;
}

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
