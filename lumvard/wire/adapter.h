#pragma once

// A network adapter of the host as plain data: the ones a search goes out of, and the one a reply
// came in on. Listing them is the finder's business (adapterlist.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvard {

struct Ipv4Subnet {
    std::uint32_t address = 0; // the adapter's own address, network order
    int prefixLength = 0;
    friend bool operator==(const Ipv4Subnet&, const Ipv4Subnet&) = default;
};

struct Adapter {
    std::string name;          // "enp3s0"; empty when not known
    int index = 0;             // the system's interface index; 0 when not known
    std::uint32_t address = 0; // the first IPv4 address, network order
    int prefixLength = 0;
    bool canSearch = false; // up, broadcast-capable, not loopback
    // Every IPv4 address of the adapter, the first one included; empty means just the first.
    std::vector<Ipv4Subnet> addresses = {};
    bool isUp = true;
    bool hasCarrier = true;
    bool pointToPoint = false;
    bool isLoopback = false;

    bool IsKnown() const { return index != 0; }
    std::vector<Ipv4Subnet> Subnets() const;
    // True when one of the adapter's subnets holds `addr`. A /32 address or a point-to-point
    // adapter has a peer instead of a subnet: a unit that answered through it from `addr`
    // (`sender`) is that peer.
    bool Reaches(std::uint32_t addr, std::uint32_t sender) const;
    // "enp3s0 192.168.10.1/24", "ethB 192.168.10.1/24 and 172.16.5.1/24".
    std::string Describe() const;
    // Why a search cannot go out of it ("is down", ...), or empty when it can.
    std::string WhyNotSearchable() const;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};

} // namespace lumvard
