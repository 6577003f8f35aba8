/*
 * Converts NetAddress to and from text with inet_ntop and inet_pton, turning the IPv4-mapped form
 * into dotted IPv4 and back; an interface index becomes a "%name" suffix only for link-local IPv6,
 * and HexAddressText prints the raw bytes.
 */
#include "NetAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

std::string AddressText(const NetAddress& address, uint32_t nInterface) {
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 1] = {};
    if (address.IsIPv4()) {
        // IPv4() is in host order, but inet_ntop wants network order.
        const in_addr v4{htonl(address.IPv4())};
        ::inet_ntop(AF_INET, &v4, text, sizeof text);
        return text;
    }
    ::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    std::string strText = text;
    char name[IF_NAMESIZE] = {};
    // The suffix is dropped when the index is 0 or names no interface.
    if (address.IsLinkLocal() && nInterface != 0 && ::if_indextoname(nInterface, name))
        strText += std::string("%") + name;
    return strText;
}

std::optional<NetAddress> ParseAddress(std::string_view strText, uint32_t* pInterface) {
    if (pInterface)
        *pInterface = 0;
    if (strText.size() >= 2 && strText.front() == '[' && strText.back() == ']')
        strText = strText.substr(1, strText.size() - 2);
    std::string strAddress(strText);
    std::string strInterface;
    if (const size_t nAt = strAddress.find('%'); nAt != std::string::npos) {
        strInterface = strAddress.substr(nAt + 1);
        strAddress.resize(nAt);
    }
    in_addr v4{};
    if (strInterface.empty() && ::inet_pton(AF_INET, strAddress.c_str(), &v4) == 1)
        return NetAddress(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, strAddress.c_str(), &v6) != 1)
        return std::nullopt;
    const NetAddress address = NetAddress::FromBytes(&v6);
    if (!strInterface.empty()) {
        const uint32_t nIndex = ::if_nametoindex(strInterface.c_str());
        // A scope is accepted only for a link-local address on an interface that exists.
        if (nIndex == 0 || !address.IsLinkLocal())
            return std::nullopt;
        if (pInterface)
            *pInterface = nIndex;
    }
    return address;
}

std::string HexAddressText(const NetAddress& address) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string strHex;
    for (size_t n = address.IsIPv4() ? 12 : 0; n < 16; ++n) {
        strHex += DIGITS[address.bytes[n] >> 4];
        strHex += DIGITS[address.bytes[n] & 0x0F];
    }
    return strHex;
}
