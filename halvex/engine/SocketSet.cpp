#include "SocketSet.h"

#include "SocketAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/epoll.h>
#else
#include <poll.h>
#endif

namespace {

// The keys of the server's sockets lie above every port.
constexpr uint32_t SERVER_KEY = 0x10000;
// Sockets bound to different addresses may get the same port from the system; a transfer's port
// must be unique, so a taken one is drawn again, a few times at most.
constexpr int PORT_DRAWS = 16;

} // namespace

SocketSet::SocketSet() {
#if defined(__linux__)
    m_nWaitFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_nWaitFd < 0)
        m_nWaitError = errno;
#endif
}

SocketSet::~SocketSet() {
    for (const auto& [nPort, port] : m_ports)
        ::close(port.nFd);
    if (m_nWaitFd >= 0)
        ::close(m_nWaitFd);
}

bool SocketSet::Watch(int nFd, uint32_t nKey) {
#if defined(__linux__)
    if (m_nWaitFd < 0) {
        errno = m_nWaitError;
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = nKey;
    return ::epoll_ctl(m_nWaitFd, EPOLL_CTL_ADD, nFd, &event) == 0;
#else
    (void)nFd;
    (void)nKey;
    return true;
#endif
}

bool SocketSet::AttachServers(const std::vector<int>& fds) {
    m_servers.clear();
    bool bWatched = true;
    int nError = 0;
    m_nTransferFamily = AF_INET;
    for (const int nFd : fds) {
        SocketAddress bound{};
        socklen_t nLength = sizeof bound;
        Server server{nFd, 0, {}};
        uint16_t nPort = 0;
        if (::getsockname(nFd, &bound.any, &nLength) == 0 &&
            FromSocketAddress(bound, server.bound, nPort))
            server.nFamily = bound.any.sa_family;
        if (server.nFamily == AF_INET6)
            m_nTransferFamily = AF_INET6;
        if (!Watch(nFd, SERVER_KEY + static_cast<uint32_t>(m_servers.size())) && bWatched) {
            bWatched = false;
            nError = errno;
        }
        m_servers.push_back(server);
    }
    errno = nError;
    return bWatched;
}

int SocketSet::OpenBound(const NetAddress& local, uint32_t nInterface, bool bAnyAddress,
                         uint16_t nPort) {
    const int nFd = ::socket(m_nTransferFamily, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return -1;
    const int nOff = 0;
    if (m_nTransferFamily == AF_INET6)
        ::setsockopt(nFd, IPPROTO_IPV6, IPV6_V6ONLY, &nOff, sizeof nOff);
    SocketAddress address{};
    const socklen_t nLength = ToSocketAddress(m_nTransferFamily, bAnyAddress ? NetAddress{} : local,
                                              nPort, nInterface, address);
    if (nLength == 0 || ::bind(nFd, &address.any, nLength) != 0) {
        const int nError = nLength == 0 ? EAFNOSUPPORT : errno;
        ::close(nFd);
        errno = nError;
        return -1;
    }
    return nFd;
}

uint16_t SocketSet::Open(const NetAddress& local, uint32_t nInterface) {
    // Bound to the address the request arrived at, so that the transfer's port is open on that
    // address alone and its replies leave from it. An address no socket can be bound to (a
    // broadcast one) leaves the socket on every address; replies then name their source.
    std::vector<int> taken;
    int nFd = -1;
    uint16_t nPort = 0;
    bool bAnyAddress = local.IsNone();
    for (int nDraw = 0; nDraw < PORT_DRAWS && nFd < 0; ++nDraw) {
        nFd = OpenBound(local, nInterface, bAnyAddress);
        if (nFd < 0 && errno == EADDRNOTAVAIL) {
            bAnyAddress = true;
            nFd = OpenBound(local, nInterface, true);
        }
        if (nFd < 0)
            break;
        SocketAddress bound{};
        socklen_t nLength = sizeof bound;
        NetAddress boundAddress;
        if (::getsockname(nFd, &bound.any, &nLength) != 0 ||
            !FromSocketAddress(bound, boundAddress, nPort) || nPort == 0 ||
            m_ports.contains(nPort)) {
            taken.push_back(nFd);
            nFd = -1;
            nPort = 0;
        }
    }
    const int nError = nFd < 0 ? (errno ? errno : EADDRINUSE) : 0;
    for (const int nTaken : taken)
        ::close(nTaken);
    if (nFd < 0) {
        errno = nError;
        return 0;
    }
    return Register(nFd, nPort, bAnyAddress);
}

uint16_t SocketSet::Open(const NetAddress& local, uint32_t nInterface, const PortRange& range) {
    if (range.Any())
        return Open(local, nInterface);
    // Round the range, so that a port a transfer just gave back is the last one taken again.
    for (uint32_t nTried = 0; nTried < range.Count(); ++nTried) {
        const auto nPort = static_cast<uint16_t>(range.nFirst + m_nNextInRange++ % range.Count());
        if (m_ports.contains(nPort))
            continue;
        bool bAnyAddress = local.IsNone();
        int nFd = OpenBound(local, nInterface, bAnyAddress, nPort);
        if (nFd < 0 && errno == EADDRNOTAVAIL) {
            bAnyAddress = true;
            nFd = OpenBound(local, nInterface, true, nPort);
        }
        if (nFd >= 0)
            return Register(nFd, nPort, bAnyAddress);
        if (errno != EADDRINUSE)
            return 0;
    }
    errno = EADDRINUSE;
    return 0;
}

uint16_t SocketSet::Register(int nFd, uint16_t nPort, bool bAnyAddress) {
    if (!Watch(nFd, nPort)) {
        const int nWatchError = errno;
        ::close(nFd);
        errno = nWatchError;
        return 0;
    }
    m_ports[nPort] = {nFd, m_nTransferFamily, bAnyAddress, MakeDirect(nFd)};
    return nPort;
}

bool SocketSet::MakeDirect(int nFd) {
    // The socket is made blocking. Every other receive and every send on it says MSG_DONTWAIT;
    // only a receive that means to wait blocks, and never longer than this timeout. A socket that
    // cannot have the timeout is made non-blocking instead.
    const timeval wait{0, DIRECT_WAIT_MS * 1000};
    if (::setsockopt(nFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0)
        return true;
    ::fcntl(nFd, F_SETFL, ::fcntl(nFd, F_GETFL) | O_NONBLOCK);
    return false;
}

void SocketSet::Close(uint16_t nPort) {
    const auto it = m_ports.find(nPort);
    if (it == m_ports.end())
        return;
    // Closing takes it out of the wait as well.
    ::close(it->second.nFd);
    m_ports.erase(it);
}

int SocketSet::FdOf(uint16_t nPort) const {
    if (nPort == 0)
        return m_servers.empty() ? -1 : m_servers.front().nFd;
    const auto it = m_ports.find(nPort);
    return it == m_ports.end() ? -1 : it->second.nFd;
}

void SocketSet::SetBursts(uint16_t nPort, bool bBursts) {
    const auto it = m_ports.find(nPort);
    if (it != m_ports.end())
        it->second.bBursts = bBursts;
}

int SocketSet::DirectFdOf(uint16_t nPort) const {
    const auto it = m_ports.find(nPort);
    return it == m_ports.end() || !it->second.bDirect ? -1 : it->second.nFd;
}

int SocketSet::FdFor(const TftpPeer& peer, int& nFamily, bool& bNameSource) const {
    if (peer.nLocalPort != 0) {
        const auto it = m_ports.find(peer.nLocalPort);
        if (it == m_ports.end())
            return -1;
        nFamily = it->second.nFamily;
        bNameSource = it->second.bAnyAddress;
        return it->second.nFd;
    }
    bNameSource = true;
    // The server's socket bound to the request's address, else one bound to every address that
    // can reach the peer.
    const Server* pAny = nullptr;
    for (const Server& server : m_servers) {
        if (!server.bound.IsNone() && server.bound == peer.localAddress) {
            nFamily = server.nFamily;
            return server.nFd;
        }
        if (server.bound.IsNone() && !pAny && (server.nFamily == AF_INET6 || peer.address.IsIPv4()))
            pAny = &server;
    }
    if (!pAny)
        return -1;
    nFamily = pAny->nFamily;
    return pAny->nFd;
}

int SocketSet::FdOfKey(uint32_t nKey, bool* pSingle) const {
    if (pSingle)
        *pSingle = false;
    if (nKey >= SERVER_KEY) {
        const size_t nIndex = nKey - SERVER_KEY;
        return nIndex < m_servers.size() ? m_servers[nIndex].nFd : -1;
    }
    const auto it = m_ports.find(static_cast<uint16_t>(nKey));
    if (it == m_ports.end())
        return -1;
    if (pSingle)
        *pSingle = !it->second.bBursts;
    return it->second.nFd;
}

int SocketSet::Wait(int nWaitMs, uint32_t* pReady, int nMax) {
#if defined(__linux__)
    epoll_event events[64];
    const int nCount = ::epoll_wait(m_nWaitFd, events, std::min(nMax, 64), nWaitMs);
    for (int i = 0; i < nCount; ++i)
        pReady[i] = events[i].data.u32;
    return nCount > 0 ? nCount : 0;
#else
    std::vector<pollfd> fds;
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < m_servers.size(); ++i) {
        fds.push_back({m_servers[i].nFd, POLLIN, 0});
        keys.push_back(SERVER_KEY + static_cast<uint32_t>(i));
    }
    for (const auto& [nPort, port] : m_ports) {
        fds.push_back({port.nFd, POLLIN, 0});
        keys.push_back(nPort);
    }
    if (::poll(fds.data(), fds.size(), nWaitMs) <= 0)
        return 0;
    int nReady = 0;
    for (size_t i = 0; i < fds.size() && nReady < nMax; ++i) {
        if (fds[i].revents)
            pReady[nReady++] = keys[i];
    }
    return nReady;
#endif
}
