/*
 * Sorts the errno of a refused send into one that passes and one that ends the transfer. Route
 * errors are tracked per peer, with the times of its first and last failure. They end the transfer
 * only after failing for ROUTE_PERSISTS_MS, with no gap that long between failures.
 */
#include "SendFailurePolicy.h"

#include <algorithm>
#include <cerrno>

namespace {

bool SamePeer(const TftpPeer& a, const TftpPeer& b) {
    // The local port must match too, so two transfers with one client keep separate records.
    return a.Matches(b) && a.nLocalPort == b.nLocalPort;
}

} // namespace

SendVerdict SendFailurePolicy::Judge(const TftpPeer& peer, int nError, Millis now) {
    switch (nError) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ENOBUFS:
    case ENOMEM:
    // An ICMP answer to an earlier datagram: the peer's port was closed then, maybe not now.
    case ECONNREFUSED:
        return SendVerdict::Passes;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return JudgeRoute(peer, now);
    default:
        return SendVerdict::Lasts;
    }
}

SendVerdict SendFailurePolicy::JudgeRoute(const TftpPeer& peer, Millis now) {
    std::erase_if(m_routes,
                  [now](const RouteFailure& r) { return now - r.nLast > ROUTE_PERSISTS_MS; });
    const auto it = std::find_if(m_routes.begin(), m_routes.end(),
                                 [&peer](const RouteFailure& r) { return SamePeer(r.peer, peer); });
    if (it == m_routes.end()) {
        m_routes.push_back({peer, now, now});
        return SendVerdict::Passes;
    }
    it->nLast = now;
    // Failures at 0 and 5000 ms pass. One at 10000 ms ends the transfer and drops the record, so a
    // later failure starts counting anew.
    if (now - it->nFirst < ROUTE_PERSISTS_MS)
        return SendVerdict::Passes;
    m_routes.erase(it);
    return SendVerdict::Lasts;
}
