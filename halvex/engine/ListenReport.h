#pragma once

// Where the server listens, and why it cannot: texts for the user at start.

#include <cstdint>
#include <string>
#include <vector>

// The addresses of the interfaces that are up, each once: IPv4 ones (with bIPv4), then IPv6 ones
// (with bIPv6, a link-local one with "%interface"), loopback first in each family.
std::vector<std::string> LocalAddresses(bool bIPv4 = true, bool bIPv6 = true);

// "Serving on address A, port N" for each address.
std::vector<std::string> ListenTexts(uint16_t nPort, const std::vector<std::string>& addresses);

// The cause of a failed bind of nPort (errno nError) and what to do about it, one line.
std::string BindFailureCause(int nError, uint16_t nPort);

// "Not serving: ..." for a status field after a failed bind.
std::string NotServingText(uint16_t nPort);
