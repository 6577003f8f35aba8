#include "bootplan.h"

#include "subnetrules.h"

#include <algorithm>

namespace lumvard {

namespace {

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
    if (adapter.IsKnown() && adapter.prefixLength > 0 && adapter.prefixLength < 31 &&
        InSubnet(server, SubnetOf(adapter.address, adapter.prefixLength), adapter.prefixLength)) {
        const std::uint32_t subnet = SubnetOf(adapter.address, adapter.prefixLength);
        const std::uint32_t mask = MaskFromPrefix(adapter.prefixLength);
        if (server == subnet)
            return "it is the address of the subnet " + FormatIpv4(subnet) + "/" +
                   std::to_string(adapter.prefixLength) + ", not a server's";
        if (server == (subnet | ~mask))
            return "it is the broadcast address of the subnet " + FormatIpv4(subnet) + "/" +
                   std::to_string(adapter.prefixLength) + ", not a server's";
    }
    return {};
}

std::string SubnetText(const Adapter& adapter) {
    return FormatIpv4(SubnetOf(adapter.address, adapter.prefixLength)) + "/" +
           std::to_string(adapter.prefixLength);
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
    if (InSubnet(r.server, SubnetOf(adapter.address, adapter.prefixLength), adapter.prefixLength))
        return plan;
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
