#pragma once

// The ports transfers answer from, where a firewall passes only a known range: every transfer's
// own port is taken from it, and a request that finds the range full is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct PortRange {
    uint16_t nFirst = 0; // 0: any port the system picks
    uint16_t nLast = 0;

    bool Any() const { return nFirst == 0; }
    uint32_t Count() const { return Any() ? 0 : uint32_t(nLast) - nFirst + 1; }
    bool operator==(const PortRange&) const = default;
};

// "50000-50099" (a single port "50000" too); an empty text is any port. nullopt with the reason
// for text that is no range of ports from 1 to 65535, first not above last.
std::optional<PortRange> ParsePortRange(std::string_view strText, std::string* pError);

// "50000-50099"
std::string PortRangeText(const PortRange& range);
