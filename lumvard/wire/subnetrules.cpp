/*
 * Mask and prefix arithmetic on network-order IPv4 values, and the reachability judgement built on
 * it. IsOffSubnet asks the adapter whether it reaches the unit's configured address. SubnetHint
 * combines that answer with where the reply came from into one sentence for the user.
 */
#include "subnetrules.h"

#include <QtEndian>

namespace lumvard {

std::optional<int> PrefixFromMask(std::uint32_t maskNetworkOrder) {
    // The mask is converted to host order so the bit tests below see its most significant bit
    // first.
    const std::uint32_t mask = qFromBigEndian(maskNetworkOrder);
    const std::uint32_t hostBits = ~mask;
    // The host part must be a run of ones at the bottom: 0...01...1.
    if ((hostBits & (hostBits + 1)) != 0)
        return std::nullopt;
    int prefix = 0;
    // Each left shift drops one leading one, so 0xFFFFFF00 takes 24 shifts to reach zero.
    for (std::uint32_t m = mask; m != 0; m <<= 1)
        ++prefix;
    return prefix;
}

std::uint32_t MaskFromPrefix(int prefixLength) {
    // The two guards keep the shift count between 1 and 31; a shift by 32 would be undefined.
    // Example: 24 gives 0xFFFFFF00 before conversion to network order.
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return qToBigEndian(~((std::uint32_t{1} << (32 - prefixLength)) - 1));
}

std::uint32_t SubnetOf(std::uint32_t addrNetworkOrder, int prefixLength) {
    return addrNetworkOrder & MaskFromPrefix(prefixLength);
}

bool InSubnet(std::uint32_t addrNetworkOrder, std::uint32_t subnetAddrNetworkOrder,
              int prefixLength) {
    return SubnetOf(addrNetworkOrder, prefixLength) ==
           SubnetOf(subnetAddrNetworkOrder, prefixLength);
}

namespace {

std::string WithPrefix(std::uint32_t addr, int prefixLength) {
    return FormatIpv4(addr) + "/" + std::to_string(prefixLength);
}

// "192.168.10.0/24, 172.16.5.0/24": the adapter's subnets.
std::string AdapterSubnets(const Adapter& adapter) {
    std::string text;
    for (const Ipv4Subnet& subnet : adapter.Subnets())
        text += (text.empty() ? "" : ", ") +
                WithPrefix(SubnetOf(subnet.address, subnet.prefixLength), subnet.prefixLength);
    return text;
}

} // namespace

bool IsOffSubnet(const UnitRecord& record, std::uint32_t sender, const Adapter& adapter) {
    const std::uint32_t configured = record.ipAddress();
    // An unset address or an unknown adapter is not judged.
    return configured != 0 && adapter.IsKnown() && !adapter.Reaches(configured, sender);
}

std::string SubnetHint(const UnitRecord& record, std::uint32_t sender, const Adapter& adapter) {
    const std::uint32_t configured = record.ipAddress();
    if (configured == 0)
        return {}; // the unit names no address of its own to judge
    const bool answeredElsewhere =
        sender != configured && (record.secondAddress() == 0 || sender != record.secondAddress());
    const bool offSubnet = IsOffSubnet(record, sender, adapter);
    if (!answeredElsewhere && !offSubnet)
        return {};

    const std::optional<int> prefix = PrefixFromMask(record.netMask());
    // A mask whose ones are not contiguous has no prefix, so it is shown as a mask instead.
    const std::string unitAddress =
        prefix ? WithPrefix(configured, *prefix)
               : FormatIpv4(configured) + " (net mask " + FormatIpv4(record.netMask()) + ")";
    std::string hint = answeredElsewhere ? "answered from " + FormatIpv4(sender) +
                                               ", not from its configured address " + unitAddress
                                         : "configured for " + unitAddress;
    if (offSubnet) {
        const std::string unitSubnet =
            prefix ? WithPrefix(SubnetOf(configured, *prefix), *prefix) : "the unit's subnet";
        // The adapter's subnets are listed with their host bits masked off, so the user sees
        // network addresses to compare with the unit's subnet.
        hint += ", which is not on " + adapter.name + " (" + AdapterSubnets(adapter) + "): give " +
                adapter.name + " an address in " + unitSubnet + ", or change the unit's address";
    } else {
        hint += ": reach it at " + FormatIpv4(sender) + " for now, or correct the unit's address";
    }
    return hint;
}

} // namespace lumvard
