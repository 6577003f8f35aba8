#pragma once

// Before a boot-file check sends anything: is there a file and a server to ask, is the server's
// address one a unit can boot from, and can it be reached from the adapter the unit answered on.

#include "adapterlist.h"
#include "bootcheckresult.h"
#include "unitrecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumvard {

// Where this PC's routing sends a datagram for an address: the interface and source address it
// would leave with, or why it cannot leave at all.
struct RouteAnswer {
    bool routed = false;
    int interfaceIndex = 0;
    std::string interfaceName;
    std::string error; // "Network is unreachable"
};
using RouteLookup = std::function<RouteAnswer(std::uint32_t addrNetworkOrder)>;

// This PC as the check sees it.
struct LocalHost {
    std::vector<Adapter> adapters;                // every adapter with its first address
    std::vector<std::uint32_t> addresses;         // every local IPv4 address
    std::vector<std::string> addressAdapterNames; // the adapter of each address, same order
    RouteLookup route;
};

struct BootPlan {
    // Set when nothing is to be sent: the check's answer is already known.
    std::optional<BootCheckResult> answer;
    // Otherwise what to ask and where from (0: whatever the routing picks).
    BootCheckResult request;
    std::uint32_t sourceAddress = 0;
};

BootPlan PlanBootCheck(const UnitRecord& record, const Adapter& adapter, const LocalHost& host);

// This PC's adapters, addresses and routing, read now.
LocalHost ReadLocalHost();

// Asks the routing table which way a datagram to the address would leave; sends nothing.
RouteAnswer LookUpRoute(std::uint32_t addrNetworkOrder);

} // namespace lumvard
