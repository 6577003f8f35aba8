#pragma once

// The MAC the kernel's neighbour table holds for one address (rtnetlink, RTM_GETNEIGH), IPv4 or
// IPv6. Only entries that carry a link-layer address count (reachable, stale, delay, probe,
// permanent, or no-ARP with an address): a client on loopback, or behind a router (whose entry is
// the gateway's), has none. Each lookup waits for the kernel at most a short while; it is a
// request's cost, never a block's.

#include "MacAddress.h"
#include "NetAddress.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace halvex::units {

inline constexpr std::chrono::milliseconds NEIGHBOUR_WAIT{50};

// nInterface: the interface the client was seen on (0: unknown). With it the kernel is asked for
// the one entry; without it, or when the kernel does not answer single entries, the table of the
// address's family is read and filtered.
std::optional<MacAddress> LookUpNeighbour(const NetAddress& address, uint32_t nInterface,
                                          std::chrono::milliseconds wait = NEIGHBOUR_WAIT);

} // namespace halvex::units
