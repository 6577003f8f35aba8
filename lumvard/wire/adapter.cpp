/*
 * Answers questions about one adapter from its own fields: its subnets, whether it reaches an
 * address, its description and why a search cannot go out of it.
 */
#include "adapter.h"

#include "subnetrules.h"
#include "unitrecord.h"

namespace lumvard {

std::vector<Ipv4Subnet> Adapter::Subnets() const {
    // With no list, the first address and its prefix stand for the only subnet.
    if (!addresses.empty())
        return addresses;
    return {{address, prefixLength}};
}

bool Adapter::Reaches(std::uint32_t addr, std::uint32_t sender) const {
    for (const Ipv4Subnet& subnet : Subnets()) {
        if (subnet.prefixLength >= 32 || pointToPoint) {
            if (addr == sender)
                return true;
        } else if (InSubnet(addr, subnet.address, subnet.prefixLength)) {
            return true;
        }
    }
    return false;
}

std::string Adapter::Describe() const {
    std::string text = name;
    const std::vector<Ipv4Subnet> subnets = Subnets();
    for (std::size_t i = 0; i < subnets.size(); ++i)
        text += (i == 0 ? " " : " and ") + FormatIpv4(subnets[i].address) + "/" +
                std::to_string(subnets[i].prefixLength);
    return text;
}

std::string Adapter::WhyNotSearchable() const {
    // The first failing check decides the reason, so a down loopback adapter reports "is down".
    if (!isUp)
        return "is down";
    if (isLoopback)
        return "is the loopback adapter";
    if (pointToPoint)
        return "is a point-to-point link, which cannot broadcast";
    if (!canSearch)
        return "cannot broadcast";
    return {};
}

} // namespace lumvard
