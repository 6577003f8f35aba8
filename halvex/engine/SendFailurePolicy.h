#pragma once

// Which refused sends end a transfer. Most refusals pass (a full socket buffer, no memory for a
// moment, the peer's port closed for a moment) and the retransmission covers them. Others never
// pass for that peer and datagram (too long for the path, a filter that forbids it, a socket
// gone): without ending there, the transfer would be given up a minute later with no reason. A
// missing route may come back, so it ends a transfer only when it persists.

#include "DatagramSender.h"
#include "RetryClock.h"

#include <cstdint>
#include <vector>

enum class SendVerdict : uint8_t { Passes, Lasts };

class SendFailurePolicy {
public:
    // How long a peer's route must stay missing before its transfer ends: the resends of a few
    // seconds' backing off all fail within it.
    static constexpr Millis ROUTE_PERSISTS_MS = 10000;

    SendVerdict Judge(const TftpPeer& peer, int nError, Millis now);

private:
    struct RouteFailure {
        TftpPeer peer;
        Millis nFirst;
        Millis nLast;
    };
    SendVerdict JudgeRoute(const TftpPeer& peer, Millis now);

    // Peers whose route failed lately; a gap of ROUTE_PERSISTS_MS forgets them.
    std::vector<RouteFailure> m_routes;
};
