#pragma once

// The host's network adapters a search goes out of, and the one a reply came in on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvard {

struct Adapter {
    std::string name;          // "enp3s0"; empty when not known
    int index = 0;             // the system's interface index; 0 when not known
    std::uint32_t address = 0; // network order
    int prefixLength = 0;
    bool canSearch = false; // up, broadcast-capable, not loopback

    bool IsKnown() const { return index != 0; }
    // "enp3s0 192.168.10.1/24".
    std::string Describe() const;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};

// Every IPv4 adapter that is up and has an address, listed afresh; the first IPv4 address of each.
std::vector<Adapter> ListAdapters();
// Those that can broadcast and are not loopback: the ones a search goes out of.
std::vector<Adapter> SearchableAdapters(const std::vector<Adapter>& adapters);

// The adapter with this index among `adapters`, or an unknown one.
Adapter FindAdapter(const std::vector<Adapter>& adapters, int index);

// Keeps the adapters whose names are in `only` (all when it is empty) and not in `skipped`.
std::vector<Adapter> SelectAdapters(const std::vector<Adapter>& adapters,
                                    const std::vector<std::string>& only,
                                    const std::vector<std::string>& skipped = {});

} // namespace lumvard
