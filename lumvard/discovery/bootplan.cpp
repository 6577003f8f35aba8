#include "bootplan.h"

#include "subnetrules.h"

#include <algorithm>

namespace lumvard {

namespace {

// The subnets of the adapter a unit can have a server on: not the peer of a /32 or /31 link.
std::vector<Ipv4Subnet> BroadcastSubnets(const Adapter& adapter) {
    std::vector<Ipv4Subnet> subnets;
    if (!adapter.IsKnown())
        return subnets;
    for (const Ipv4Subnet& subnet : adapter.Subnets())
        if (subnet.prefixLength > 0 && subnet.prefixLength < 31)
            subnets.push_back(subnet);
    return subnets;
}

std::string SubnetName(const Ipv4Subnet& subnet) {
    return FormatIpv4(SubnetOf(subnet.address, subnet.prefixLength)) + "/" +
           std::to_string(subnet.prefixLength);
}

// Why a unit cannot boot from this address, or empty when it may be a server.
std::string NotAServer(std::uint32_t server, const Adapter& adapter) {
    const auto o = Ipv4Octets(server);
    if (server == 0xFFFFFFFFu)
        return "it is the broadcast address, not a server's";
    if (o[0] >= 224 && o[0] <= 239)
        return "it is a multicast address, not a server's";
    if (o[0] >= 240)
        return "it is a reserved address, not a server's";
    if (o[0] == 0)
        return "it is not a valid address";
    if (o[0] == 127)
        return "it is a loopback address: the unit would ask itself";
    for (const Ipv4Subnet& s : BroadcastSubnets(adapter)) {
        const std::uint32_t subnet = SubnetOf(s.address, s.prefixLength);
        if (server == subnet)
            return "it is the address of the subnet " + SubnetName(s) + ", not a server's";
        if (server == (subnet | ~MaskFromPrefix(s.prefixLength)))
            return "it is the broadcast address of the subnet " + SubnetName(s) +
                   ", not a server's";
    }
    return {};
}

// The adapter's own address on the subnet that holds `addr`, or 0.
std::uint32_t AddressFacing(std::uint32_t addr, const Adapter& adapter) {
    for (const Ipv4Subnet& s : adapter.Subnets())
        if (s.prefixLength > 0 &&
            InSubnet(addr, SubnetOf(s.address, s.prefixLength), s.prefixLength))
            return s.address;
    return 0;
}

// "192.168.81.0/24", or "192.168.10.0/24 and 192.168.20.0/24" for an adapter with two.
std::string SubnetText(const Adapter& adapter) {
    std::string text;
    for (const Ipv4Subnet& s : adapter.Subnets())
        text += (text.empty() ? "" : " and ") + SubnetName(s);
    return text;
}

} // namespace

BootPlan PlanBootCheck(const UnitRecord& record, const Adapter& adapter, const LocalHost& host) {
    BootPlan plan;
    BootCheckResult& r = plan.request;
    r.server = record.tftpServer();
    r.adapter = adapter.IsKnown() ? adapter.name : std::string();
    auto answer = [&](BootCheckState state, std::string reason = {}) {
        r.state = state;
        r.reason = std::move(reason);
        plan.answer = r;
        return plan;
    };
    // The field of a WiFi interface holds its network name and key: never send them anywhere.
    if (record.interfaceType() == INTERFACE_TYPE_WIFI)
        return answer(BootCheckState::NoFile,
                      "a WiFi interface: the field holds its WiFi settings");
    r.file = record.tftpFile();
    if (r.file.empty())
        return answer(BootCheckState::NoFile);
    if (r.server == 0)
        return answer(BootCheckState::NoServer);
    if (std::string why = NotAServer(r.server, adapter); !why.empty())
        return answer(BootCheckState::NotReachable, why);

    const auto local = std::find(host.addresses.begin(), host.addresses.end(), r.server);
    r.thisPc = local != host.addresses.end();
    if (!adapter.IsKnown()) {
        // Where the unit answered is not known: let the routing pick the way.
        if (!r.thisPc && host.route) {
            const RouteAnswer route = host.route(r.server);
            if (!route.routed)
                return answer(BootCheckState::NotReachable,
                              "there is no route to it (" + route.error + ")");
        }
        return plan;
    }
    plan.sourceAddress = adapter.address;
    // The server is on one of the adapter's subnets (this PC's own address there too): asked from
    // the adapter's address on that subnet.
    if (const std::uint32_t facing = AddressFacing(r.server, adapter); facing != 0) {
        plan.sourceAddress = facing;
        return plan;
    }
    if (r.thisPc) {
        const std::string& owner =
            host.addressAdapterNames[static_cast<std::size_t>(local - host.addresses.begin())];
        return answer(BootCheckState::NotReachable,
                      "it is this PC's address on " + owner + ", which is not on " + adapter.name +
                          " (" + SubnetText(adapter) + ") where the unit is");
    }
    const RouteAnswer route = host.route ? host.route(r.server) : RouteAnswer{};
    if (!route.routed)
        return answer(BootCheckState::NotReachable,
                      "it is not on " + adapter.name + " (" + SubnetText(adapter) +
                          ") and there is no route to it" +
                          (route.error.empty() ? std::string() : " (" + route.error + ")"));
    if (route.interfaceIndex != adapter.index)
        return answer(BootCheckState::NotReachable,
                      "it is not on " + adapter.name + " (" + SubnetText(adapter) +
                          ") and the route to it leaves by " + route.interfaceName);
    // Through a gateway on the unit's own link: worth asking.
    return plan;
}

} // namespace lumvard
