#pragma once

// A client's hardware address, as the kernel's neighbour table knows it.

#include <array>
#include <cstdint>
#include <string>

using MacAddress = std::array<uint8_t, 6>;

// "52:54:00:12:34:56", lower case: how logs, the journal and the labels file write it.
std::string MacText(const MacAddress& mac);
