#pragma once

// How large a negotiated block may be on the way to a client: one datagram must fit the MTU of
// the interface the client's request arrived at, so that no block travels as IP fragments.

#include <cstdint>

// The largest block for a request that arrived at nLocalAddress (host byte order): the
// interface's MTU less the IP, UDP and TFTP headers, at most 65464; 65464 when the address
// belongs to no interface (0: unknown).
uint32_t InterfaceBlockLimit(uint32_t nLocalAddress);
