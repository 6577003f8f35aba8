#pragma once

// Search targets: addresses past a router that the query and the follow-ups go to besides the
// broadcasts on the adapters, a subnet's broadcast address (10.20.0.255) or a single unit's
// address. Each target is checked against the routing table at every query; one that cannot
// leave this PC, or that is not an address at all, is named, never silently skipped.

#include "bootplan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumvard {

// A full dotted IPv4 address, four decimal numbers 0..255 ("10.20.0.255"), in network order;
// nothing for "1.2.3", "10.20.0.0255", "0x0a.0.0.1", " 1.2.3.4" and the like.
std::optional<std::uint32_t> ParseDottedIpv4(std::string_view text);

// Splits a list of targets at commas, spaces and line ends; the empty entries go.
std::vector<std::string> SplitTargets(std::string_view text);

class SearchTargets {
public:
    struct Refused {
        std::string target;
        std::string why; // "is not an address", "there is no route to it (...)"
    };

    explicit SearchTargets(RouteLookup route = LookUpRoute) : m_route(std::move(route)) {}

    // Checks each target afresh; the reachable ones are kept in order, once each.
    void Resolve(const std::vector<std::string>& targets);
    const std::vector<std::uint32_t>& Reachable() const { return m_reachable; }
    const std::vector<Refused>& Refusals() const { return m_refused; }
    // "Search target 10.30.0.255 is not reachable: there is no route to it (Network is
    // unreachable)." one sentence per refused target, joined by spaces; empty when none.
    std::string Note() const;

private:
    RouteLookup m_route;
    std::vector<std::uint32_t> m_reachable;
    std::vector<Refused> m_refused;
};

} // namespace lumvard
