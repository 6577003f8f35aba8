/*
 * Sends the service manager datagrams about the server's state, to the socket named in
 * NOTIFY_SOCKET. The constructor takes and removes the variable, then opens one datagram socket.
 * Ready, Reloading and Stopping each build their text and hand it to Send. Send does nothing when
 * no socket was opened, and rebuilds the peer address from the stored text on each call.
 */
#include "ServiceNotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier() {
    const char* pAddress = std::getenv("NOTIFY_SOCKET");
    if (!pAddress || (pAddress[0] != '/' && pAddress[0] != '@') ||
        std::strlen(pAddress) >= sizeof(sockaddr_un::sun_path))
        return;
    m_strAddress = pAddress;
    // Programs this one might start are not the service.
    ::unsetenv("NOTIFY_SOCKET");
    m_nFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

ServiceNotifier::~ServiceNotifier() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void ServiceNotifier::Ready() {
    Send("READY=1\nSTATUS=Serving");
}

void ServiceNotifier::Reloading() {
    // The manager matches a reload by the monotonic clock's time of the request.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds of the monotonic clock, for example tv_sec 5 and tv_nsec 250000000 give 5000000
    // + 250000 = 5250000.
    const unsigned long long nMicroseconds =
        static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
        static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
    Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(nMicroseconds));
}

void ServiceNotifier::Stopping() {
    Send("STOPPING=1");
}

void ServiceNotifier::Send(const std::string& strState) {
    if (m_nFd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_strAddress.data(), m_strAddress.size());
    socklen_t nLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_strAddress.size());
    // An abstract name has its leading '@' replaced by a zero byte, and the length counts only the
    // name's own bytes.
    if (m_strAddress[0] == '@')
        address.sun_path[0] = '\0';
    else
        ++nLength; // the terminating zero of a path
    ::sendto(m_nFd, strState.data(), strState.size(), MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&address), nLength);
}
