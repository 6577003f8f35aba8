#include "SocketSet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <sys/epoll.h>
#else
#include <poll.h>
#endif

SocketSet::SocketSet() {
#if defined(__linux__)
    m_nWaitFd = ::epoll_create1(EPOLL_CLOEXEC);
#endif
}

SocketSet::~SocketSet() {
    for (const auto& [nPort, nFd] : m_ports)
        ::close(nFd);
    if (m_nWaitFd >= 0)
        ::close(m_nWaitFd);
}

bool SocketSet::Watch(int nFd, uint16_t nPort) {
#if defined(__linux__)
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = nPort;
    return ::epoll_ctl(m_nWaitFd, EPOLL_CTL_ADD, nFd, &event) == 0;
#else
    (void)nFd;
    (void)nPort;
    return true;
#endif
}

void SocketSet::AttachServer(int nFd) {
    m_nServerFd = nFd;
    if (nFd >= 0)
        Watch(nFd, 0);
}

uint16_t SocketSet::Open() {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nFd < 0)
        return 0;
    // Bound to every address: the port is then unique on this machine, and each reply names its
    // source address itself (the one its peer's request arrived at).
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t nLength = sizeof local;
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&local), &nLength) != 0 ||
        ntohs(local.sin_port) == 0 || !Watch(nFd, ntohs(local.sin_port))) {
        const int nError = errno;
        ::close(nFd);
        errno = nError;
        return 0;
    }
    const uint16_t nPort = ntohs(local.sin_port);
    m_ports[nPort] = nFd;
    return nPort;
}

void SocketSet::Close(uint16_t nPort) {
    const auto it = m_ports.find(nPort);
    if (it == m_ports.end())
        return;
    // Closing takes it out of the wait as well.
    ::close(it->second);
    m_ports.erase(it);
}

int SocketSet::FdOf(uint16_t nPort) const {
    if (nPort == 0)
        return m_nServerFd;
    const auto it = m_ports.find(nPort);
    return it == m_ports.end() ? -1 : it->second;
}

int SocketSet::Wait(int nWaitMs, uint16_t* pReady, int nMax) {
#if defined(__linux__)
    epoll_event events[64];
    const int nCount = ::epoll_wait(m_nWaitFd, events, std::min(nMax, 64), nWaitMs);
    for (int i = 0; i < nCount; ++i)
        pReady[i] = static_cast<uint16_t>(events[i].data.u32);
    return nCount > 0 ? nCount : 0;
#else
    std::vector<pollfd> fds;
    std::vector<uint16_t> ports;
    fds.push_back({m_nServerFd, POLLIN, 0});
    ports.push_back(0);
    for (const auto& [nPort, nFd] : m_ports) {
        fds.push_back({nFd, POLLIN, 0});
        ports.push_back(nPort);
    }
    if (::poll(fds.data(), fds.size(), nWaitMs) <= 0)
        return 0;
    int nReady = 0;
    for (size_t i = 0; i < fds.size() && nReady < nMax; ++i) {
        if (fds[i].revents)
            pReady[nReady++] = ports[i];
    }
    return nReady;
#endif
}
