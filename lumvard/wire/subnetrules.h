#pragma once

// Whether a unit can be reached where it answered, and what to tell the user when it cannot.

#include "adapter.h"
#include "unitrecord.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumvard {

// 24 for 255.255.255.0; nothing for a mask whose ones are not contiguous. Network order.
std::optional<int> PrefixFromMask(std::uint32_t maskNetworkOrder);
std::uint32_t MaskFromPrefix(int prefixLength);
// The first address of the subnet, network order.
std::uint32_t SubnetOf(std::uint32_t addrNetworkOrder, int prefixLength);
bool InSubnet(std::uint32_t addrNetworkOrder, std::uint32_t subnetAddrNetworkOrder,
              int prefixLength);

// True when the unit is configured for an address that `adapter` does not reach (an unknown
// adapter is not judged): the unit cannot be reached at its configured address from there.
bool IsOffSubnet(const UnitRecord& record, std::uint32_t senderAddrNetworkOrder,
                 const Adapter& adapter);

// What is wrong with the unit where it answered, in plain words with what to do; empty when the
// unit is configured for the subnet of `adapter` (an unknown adapter is not judged) and answered
// from an address its record names.
std::string SubnetHint(const UnitRecord& record, std::uint32_t senderAddrNetworkOrder,
                       const Adapter& adapter);

} // namespace lumvard
