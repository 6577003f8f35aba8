/*
 * Takes the descriptors a service manager passed and checks that each is a UDP socket of IPv4 or
 * IPv6. It hands them all back, or none and the reason when one fails the check.
 */
#include "ActivatedSockets.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int FIRST_FD = 3;

// Accepts only a whole non-negative decimal number: null, empty, trailing text and out-of-range
// values fail.
bool ParseNumber(const char* pText, long& nValue) {
    if (!pText || !*pText)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    nValue = std::strtol(pText, &pEnd, 10);
    return errno == 0 && *pEnd == '\0' && nValue >= 0;
}

// Empty when nFd is a UDP socket of either IP family; else what it is instead.
std::string Unservable(int nFd) {
    int nType = 0;
    socklen_t nLength = sizeof nType;
    // A failing getsockopt means the descriptor is no socket at all, as for an open file or an
    // unused number.
    if (::getsockopt(nFd, SOL_SOCKET, SO_TYPE, &nType, &nLength) != 0)
        return "not a socket";
    if (nType != SOCK_DGRAM)
        return nType == SOCK_STREAM ? "a stream socket (ListenStream=), not a datagram one"
                                    : "not a datagram socket";
    sockaddr_storage bound{};
    nLength = sizeof bound;
    if (::getsockname(nFd, reinterpret_cast<sockaddr*>(&bound), &nLength) != 0 ||
        (bound.ss_family != AF_INET && bound.ss_family != AF_INET6))
        return "not an IPv4 or IPv6 socket";
    return {};
}

} // namespace

ActivatedSockets TakeActivatedSockets() {
    ActivatedSockets sockets;
    long nPid = 0;
    long nCount = 0;
    // Both variables must parse and LISTEN_PID must be this process; LISTEN_FDS=2 then gives
    // descriptors 3 and 4.
    const bool bOurs = ParseNumber(std::getenv("LISTEN_PID"), nPid) &&
                       nPid == static_cast<long>(::getpid()) &&
                       ParseNumber(std::getenv("LISTEN_FDS"), nCount);
    if (std::getenv("LISTEN_PID") && nPid == static_cast<long>(::getpid())) {
        ::unsetenv("LISTEN_PID");
        ::unsetenv("LISTEN_FDS");
        ::unsetenv("LISTEN_FDNAMES");
    }
    // The upper bound keeps FIRST_FD + nCount within int in the loop below.
    if (!bOurs || nCount == 0 || nCount > INT_MAX - FIRST_FD)
        return sockets;
    for (int nFd = FIRST_FD; nFd < FIRST_FD + static_cast<int>(nCount); ++nFd) {
        ::fcntl(nFd, F_SETFD, FD_CLOEXEC);
        // Only the first unservable descriptor is reported, yet every one is kept in fds so that
        // all of them are closed below.
        if (const std::string strWhat = Unservable(nFd);
            !strWhat.empty() && sockets.strError.empty())
            sockets.strError = "descriptor " + std::to_string(nFd) +
                               " from the service manager is " + strWhat +
                               ": the socket unit needs ListenDatagram=";
        sockets.fds.push_back(nFd);
    }
    if (!sockets.strError.empty()) {
        for (const int nFd : sockets.fds)
            ::close(nFd);
        sockets.fds.clear();
    }
    return sockets;
}
