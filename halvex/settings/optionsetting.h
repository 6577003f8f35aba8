#pragma once

// "NegotiateOptions" beside the window's four values: whether requests with options (blksize,
// tsize, timeout, windowsize) get an OACK. Missing or unreadable is off, any other number on.

#include <string>
#include <vector>

namespace halvex {

bool LoadNegotiateOptions();
// Call after the window's values were saved, so the store is known to be ours; false when it
// could not be written.
bool SaveNegotiateOptions(bool bNegotiate);

} // namespace halvex

namespace halvex {

// "SinglePort": every transfer answers from the server's own port instead of a port of its own,
// for a network whose firewall passes only that port. Missing is off; read at start.
bool LoadSinglePort();

// "ListenAddresses": the addresses to serve, separated by spaces or commas ("192.0.2.1
// 2001:db8::1"); missing or empty serves every address of both families. Read at start.
std::vector<std::string> LoadListenAddresses();

} // namespace halvex
