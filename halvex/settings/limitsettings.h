#pragma once

// The transfer limits an administrator may put in the settings store beside the window's own
// values. The window never writes them; a value that is missing or negative is not set.

#include <cstdint>
#include <optional>

namespace halvex {

struct StoredLimits {
    std::optional<std::uint32_t> nMaxTransfers;  // "MaxTransfers": 0 as many as descriptors allow
    std::optional<std::uint32_t> nMaxPerClient;  // "MaxTransfersPerClient": 0 no limit
};

StoredLimits LoadStoredLimits();

} // namespace halvex
