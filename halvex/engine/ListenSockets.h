#pragma once

// The server's listening sockets, all on one port: those a service manager passed (socket
// activation), else one for each address the settings choose, else one IPv6 socket that also
// takes IPv4 (mapped) on every address, or an IPv4 one where the system has no IPv6. Each one
// reports the local address every datagram arrived at, which becomes the source of the replies.

#include "NetAddress.h"

#include <cstdint>
#include <string>
#include <vector>

class ListenSockets {
public:
    ListenSockets() = default;
    ~ListenSockets();
    ListenSockets(const ListenSockets&) = delete;
    ListenSockets& operator=(const ListenSockets&) = delete;

    // Opens the sockets; on failure none is left open, Error() gives errno and FailureCause() a
    // line that says what to do. Addresses are as a user writes them ("192.0.2.1", "2001:db8::1",
    // "[fe80::1%eth0]"); "0.0.0.0" is every IPv4 address, "::" every IPv6 one.
    bool Open(uint16_t nPort, const std::vector<std::string>& addresses);
    void Close();

    const std::vector<int>& Fds() const { return m_fds; }
    bool Empty() const { return m_fds.empty(); }
    // The bound port (that of the first socket).
    uint16_t Port() const { return m_nPort; }
    // Whether the sockets came from the service manager.
    bool Activated() const { return m_bActivated; }
    int Error() const { return m_nError; }
    const std::string& FailureCause() const { return m_strCause; }
    // The receive buffer the system granted the first socket, in bytes; 0 without sockets.
    int ReceiveBufferBytes() const;
    // The addresses a client can reach the server at now: each socket's own, and the machine's
    // (IPv4 before IPv6, loopback first) for a socket on every address.
    std::vector<std::string> ServedAddresses() const;

private:
    bool Fail(int nError, std::string strCause);
    bool Add(int nFd);

    std::vector<int> m_fds;
    uint16_t m_nPort = 0;
    bool m_bActivated = false;
    int m_nError = 0;
    std::string m_strCause;
};
