#pragma once

// The host's adapters, listed afresh at each search, and the choice among them.

#include "adapter.h"

#include <string>
#include <vector>

namespace lumvard {

// Every adapter with an IPv4 address, up or not, listed afresh, with all its IPv4 addresses.
std::vector<Adapter> ListAdapters();
// Why ListAdapters has no adapter of this name: "does not exist" or "has no IPv4 address".
std::string WhyNotListed(const std::string& name);
// Those that are up, can broadcast and are not loopback: the ones a search goes out of.
std::vector<Adapter> SearchableAdapters(const std::vector<Adapter>& adapters);

// The adapter with this index among `adapters`, or an unknown one.
Adapter FindAdapter(const std::vector<Adapter>& adapters, int index);

// The adapter as a unit that answered from `sender` sees it: its address and prefix those of
// the subnet that holds the sender (its second subnet, say); unchanged when none does.
Adapter FacingSender(Adapter adapter, std::uint32_t sender);

// Keeps the adapters whose names are in `only` (all when it is empty) and not in `skipped`.
std::vector<Adapter> SelectAdapters(const std::vector<Adapter>& adapters,
                                    const std::vector<std::string>& only,
                                    const std::vector<std::string>& skipped = {});

} // namespace lumvard
