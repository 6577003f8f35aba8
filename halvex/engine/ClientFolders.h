#pragma once

// The folders named after a client, which a read folder may hold so that each unit gets a file
// of its own: searched in this order before the read folder itself.
//   01-52-54-00-12-34-56   the MAC as a PC's boot loader writes it (hardware type 1, Ethernet)
//   52-54-00-12-34-56      the MAC alone
//   10.0.0.7               the address as written ("2001:db8::7" for IPv6)
//   0A000007               the address in upper-case hexadecimal
//   bench-unit-12          the unit's name, where the server knows one that is a plain name
//                          from a label (a name only heard from the network is not used)

#include "MacAddress.h"
#include "NetAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ClientIdentity {
    NetAddress address;
    std::optional<MacAddress> mac;
    std::string strUnitName;
    // The name was heard from the network (the finder's relay), not given by a label: anyone on
    // the link can claim it, so views mark it and nothing decides by it.
    bool bUnitHeard = false;
};

std::vector<std::string> ClientFolderNames(const ClientIdentity& client);

// "52-54-00-12-34-56"
std::string MacFolderText(const MacAddress& mac);
