#pragma once

// Where the server listens, and why it cannot: texts for the user at start.

#include <cstdint>
#include <string>
#include <vector>

// The IPv4 addresses of the interfaces that are up, loopback first, each once. A socket bound
// to every address serves all of them (and any added later).
std::vector<std::string> LocalIPv4Addresses();

// "Serving on address A, port N" for each local address.
std::vector<std::string> ListenTexts(uint16_t nPort);

// The cause of a failed bind of nPort (errno nError) and what to do about it, one line.
std::string BindFailureCause(int nError, uint16_t nPort);

// "Not serving: ..." for a status field after a failed bind.
std::string NotServingText(uint16_t nPort);
