#pragma once

// How large a negotiated block may be on the way to a client: one datagram must fit the MTU of
// the interface the client's request arrived at, so that no block travels as IP fragments.

#include "NetAddress.h"

#include <cstdint>

// The largest block for a request that arrived at local on nInterface (0: unknown, found by the
// address): the interface's MTU less the IP (20 or 40 bytes), UDP and TFTP headers, at most
// 65464; 65464 when neither names an interface. Over IPv6 never less than 1228, the block that
// fits the 1280-byte MTU every IPv6 link carries.
uint32_t InterfaceBlockLimit(const NetAddress& local, uint32_t nInterface);
