#pragma once

// One datagram from a chosen local address, for systems that name an adapter by its address
// rather than its index: IP_PKTINFO's ipi_spec_dst where the system has it, else IP_SENDSRCADDR.
// A limited broadcast with a local source leaves by the adapter that holds that address.

#include <cstdint>
#include <span>
#include <string>

namespace lumvard {

// source and destination in network order; false with the system's reason in error.
bool SendFromAddress(int fd, std::uint32_t source, std::uint32_t destination, std::uint16_t port,
                     std::span<const std::uint8_t> datagram, std::string& error);

} // namespace lumvard
