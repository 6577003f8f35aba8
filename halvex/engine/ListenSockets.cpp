/*
 * Opens the server's UDP listening sockets on one port. Open prefers sockets passed by the service
 * manager; otherwise it binds one socket per listed address, or one wildcard socket with IPv4 and
 * privileged-helper fallbacks. Every socket passes through Add, which enlarges its receive buffer
 * and reads the port from the first socket. Every failure passes through Fail, which closes all
 * sockets. ServedAddresses maps the bound sockets back to addresses a client can reach.
 */
#include "ListenSockets.h"

#include "ActivatedSockets.h"
#include "ListenReport.h"
#include "PrivilegedPort.h"
#include "SocketAddress.h"
#include "StatusText.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Room for a burst of requests while the server is busy: the default buffer holds a few hundred
// small datagrams, and the rest of a burst would be lost.
constexpr int RECEIVE_BUFFER_BYTES = 8 << 20;

// DualStack is an IPv6 socket that also takes mapped IPv4, IPv6Only sets IPV6_V6ONLY, and IPv4 is
// an AF_INET socket.
enum class Reach { DualStack, IPv6Only, IPv4 };

// A socket of the family, not yet bound, that reports where each datagram arrived.
int NewSocket(int nFamily, bool bIPv6Only) {
    const int nFd = ::socket(nFamily, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return -1;
    const int nOn = 1;
    const int nV6Only = bIPv6Only ? 1 : 0;
    bool bOk = true;
    if (nFamily == AF_INET6) {
        // IPV6_V6ONLY is set in both directions, so the system default never decides whether
        // mapped IPv4 arrives.
        bOk = ::setsockopt(nFd, IPPROTO_IPV6, IPV6_V6ONLY, &nV6Only, sizeof nV6Only) == 0 &&
              ::setsockopt(nFd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &nOn, sizeof nOn) == 0;
    } else {
#if defined(IP_PKTINFO)
        bOk = ::setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn) == 0;
#else
        bOk = ::setsockopt(nFd, IPPROTO_IP, IP_RECVDSTADDR, &nOn, sizeof nOn) == 0;
#endif
    }
    if (!bOk) {
        // close may change errno, so the setsockopt error is saved and restored for the caller.
        const int nError = errno;
        ::close(nFd);
        errno = nError;
        return -1;
    }
    return nFd;
}

// Binds a new socket to address on nPort; -1 with errno set.
int BindTo(const NetAddress& address, uint32_t nInterface, Reach reach, uint16_t nPort) {
    const int nFamily = reach == Reach::IPv4 ? AF_INET : AF_INET6;
    const int nFd = NewSocket(nFamily, reach == Reach::IPv6Only);
    if (nFd < 0)
        return -1;
    SocketAddress local{};
    const socklen_t nLength = ToSocketAddress(nFamily, address, nPort, nInterface, local);
    // No SO_REUSEADDR: a second server on the same port must fail to bind.
    if (::bind(nFd, &local.any, nLength) != 0) {
        const int nError = errno;
        ::close(nFd);
        errno = nError;
        return -1;
    }
    return nFd;
}

} // namespace

ListenSockets::~ListenSockets() {
    Close();
}

void ListenSockets::Close() {
    for (const int nFd : m_fds)
        ::close(nFd);
    m_fds.clear();
    m_nPort = 0;
}

// Returns false, so callers can write return Fail(...). Close runs first, so no partly opened set
// survives a failure.
bool ListenSockets::Fail(int nError, std::string strCause) {
    Close();
    m_nError = nError;
    m_strCause = std::move(strCause);
    return false;
}

// Always returns true, and the buffer size is best effort. If the forced size is refused, the
// plain SO_RCVBUF is tried, and a failure there is ignored.
bool ListenSockets::Add(int nFd) {
    // As root the system's ceiling on the buffer size does not apply.
#if defined(SO_RCVBUFFORCE)
    if (::setsockopt(nFd, SOL_SOCKET, SO_RCVBUFFORCE, &RECEIVE_BUFFER_BYTES,
                     sizeof RECEIVE_BUFFER_BYTES) != 0)
#endif
        ::setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES,
                     sizeof RECEIVE_BUFFER_BYTES);
    m_fds.push_back(nFd);
    // Only the first socket sets m_nPort. With port 0 this reads back the port the system chose;
    // if getsockname fails, the port stays 0.
    if (m_fds.size() == 1) {
        SocketAddress bound{};
        socklen_t nLength = sizeof bound;
        NetAddress address;
        if (::getsockname(nFd, &bound.any, &nLength) == 0)
            FromSocketAddress(bound, address, m_nPort);
    }
    return true;
}

bool ListenSockets::Open(uint16_t nPort, const std::vector<std::string>& addresses) {
    Close();
    m_nError = 0;
    m_strCause.clear();
    m_bActivated = false;

    ActivatedSockets activated = TakeActivatedSockets();
    // A non-empty error from taking the passed sockets fails the whole Open with ENOTSOCK and that
    // text.
    if (!activated.strError.empty())
        return Fail(ENOTSOCK, activated.strError + ".");
    if (!activated.fds.empty()) {
        m_bActivated = true;
        const int nOn = 1;
        for (const int nFd : activated.fds) {
            // The manager's sockets report their datagrams' local addresses from here on.
            ::setsockopt(nFd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &nOn, sizeof nOn);
#if defined(IP_PKTINFO)
            ::setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn);
#endif
            // Both options are tried on each passed socket and their results are not checked, so
            // the option that does not fit a socket's family stops nothing.
            Add(nFd);
        }
        return true;
    }

    if (addresses.empty()) {
        // With no addresses, one wildcard socket is opened. For example, a system without IPv6
        // answers EAFNOSUPPORT and an IPv4 wildcard is bound instead; EACCES for port 69 then
        // tries BindPrivileged.
        int nFd = BindTo({}, 0, Reach::DualStack, nPort);
        if (nFd < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL))
            nFd = BindTo({}, 0, Reach::IPv4, nPort);
        // A port this user may not bind: a helper that may, if the program has one.
        if (nFd < 0 && errno == EACCES)
            nFd = BindPrivileged(nPort);
        if (nFd < 0)
            return Fail(errno, BindFailureCause(errno, nPort));
        return Add(nFd);
    }
    for (const std::string& strText : addresses) {
        uint32_t nInterface = 0;
        const std::optional<NetAddress> address = ParseAddress(strText, &nInterface);
        if (!address)
            return Fail(EINVAL, FormatStatus("'%s' in the listen addresses is not an IPv4 or IPv6 "
                                             "address (a link-local one needs %%interface).",
                                             strText.c_str()));
        const bool bIPv4 = address->IsIPv4() || strText == "0.0.0.0";
        if (address->IsLinkLocal() && nInterface == 0)
            return Fail(EINVAL, FormatStatus("Link-local address %s needs its interface: write "
                                             "it as %s%%eth0 (the interface's name).",
                                             strText.c_str(), strText.c_str()));
        const int nFd = BindTo(*address, nInterface, bIPv4 ? Reach::IPv4 : Reach::IPv6Only, nPort);
        if (nFd < 0 && errno == EADDRNOTAVAIL)
            return Fail(errno, FormatStatus("Address %s is not on this machine: give one of its "
                                            "addresses (ip address lists them), or none to serve "
                                            "them all.",
                                            strText.c_str()));
        // A failure on a later address also closes the sockets already bound, through Fail.
        if (nFd < 0)
            return Fail(errno, BindFailureCause(errno, nPort));
        // For example, with port 0 and two addresses, the first bind gets a port such as 40000
        // from the system, and the second address is then bound to 40000.
        Add(nFd);
        // Every socket takes the port of the first, also when the system chose it.
        nPort = m_nPort;
    }
    return true;
}

int ListenSockets::ReceiveBufferBytes() const {
    int nBytes = 0;
    socklen_t nLength = sizeof nBytes;
    if (m_fds.empty() || ::getsockopt(m_fds.front(), SOL_SOCKET, SO_RCVBUF, &nBytes, &nLength) != 0)
        return 0;
    return nBytes;
}

std::vector<std::string> ListenSockets::ServedAddresses() const {
    bool bAnyIPv4 = false;
    bool bAnyIPv6 = false;
    std::vector<std::string> own;
    for (const int nFd : m_fds) {
        SocketAddress bound{};
        socklen_t nLength = sizeof bound;
        NetAddress address;
        uint16_t nPort = 0;
        if (::getsockname(nFd, &bound.any, &nLength) != 0 ||
            !FromSocketAddress(bound, address, nPort))
            continue;
        // An IPv4 address of 0 counts as a wildcard, like an unset address, rather than as an
        // address of its own.
        const bool bMappedAny = address.IsIPv4() && address.IPv4() == 0;
        if (!address.IsNone() && !bMappedAny) {
            own.push_back(
                AddressText(address, bound.any.sa_family == AF_INET6 ? bound.v6.sin6_scope_id : 0));
            continue;
        }
        // For a wildcard IPv6 socket, IPV6_V6ONLY decides whether IPv4 is served too. nV6Only
        // stays 0 when it is not read or the read fails, which counts as serving IPv4.
        int nV6Only = 0;
        socklen_t nOptionLength = sizeof nV6Only;
        if (bound.any.sa_family == AF_INET6 && !bMappedAny)
            ::getsockopt(nFd, IPPROTO_IPV6, IPV6_V6ONLY, &nV6Only, &nOptionLength);
        bAnyIPv4 = bAnyIPv4 || bound.any.sa_family == AF_INET || bMappedAny || !nV6Only;
        bAnyIPv6 = bAnyIPv6 || (bound.any.sa_family == AF_INET6 && !bMappedAny);
    }
    // The wildcard sockets expand into the machine's addresses of the served families. Each
    // socket's own address is appended after them unless it is already listed.
    std::vector<std::string> served = LocalAddresses(bAnyIPv4, bAnyIPv6);
    for (std::string& strAddress : own)
        if (std::find(served.begin(), served.end(), strAddress) == served.end())
            served.push_back(std::move(strAddress));
    return served;
}
