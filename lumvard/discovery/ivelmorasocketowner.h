#pragma once

// What the discovery socket needs from its owner (the finder's main window, or a test).

#include "adapterlist.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumvard {

class IVelmoraSocketOwner {
public:
    virtual ~IVelmoraSocketOwner() = default;

    // Every received datagram of 1 to 1024 bytes, after its relay copy has been sent, one at a
    // time in order of arrival, with the adapter it came in on (unknown when the system did not
    // say).
    virtual void HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                                std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) = 0;

    // The socket could not be created, bound or switched to broadcast. `detail` is the system's
    // reason, for diagnostics only; the socket stays unusable.
    virtual void HandleSocketFailure(const std::string& detail) = 0;
};

} // namespace lumvard
