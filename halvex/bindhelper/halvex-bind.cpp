// halvex-bind: the one program that may carry cap_net_bind_service. It binds UDP port 69 on every
// address of both families (one IPv6 socket that takes IPv4 too; IPv4 alone where the system has
// no IPv6) and passes the socket to the window that started it, over the Unix socket it
// inherits as descriptor 3, then ends. It loads no toolkit and reads no environment, so nothing
// a user controls runs with the capability. On failure it sends the error number instead.
//   halvex-bind 69      (descriptor 3: a Unix socket)

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int CHANNEL_FD = 3;
constexpr unsigned short TFTP_PORT = 69;

bool IsUnixSocket(int nFd) {
    int nDomain = 0;
    socklen_t nLength = sizeof nDomain;
    return ::getsockopt(nFd, SOL_SOCKET, SO_DOMAIN, &nDomain, &nLength) == 0 && nDomain == AF_UNIX;
}

// One message: the error number (0 on success), with the socket attached when there is one.
bool Send(int nError, int nSocket) {
    iovec part{&nError, sizeof nError};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (nSocket >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
        pHeader->cmsg_level = SOL_SOCKET;
        pHeader->cmsg_type = SCM_RIGHTS;
        pHeader->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(pHeader), &nSocket, sizeof nSocket);
    }
    return ::sendmsg(CHANNEL_FD, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof nError);
}

} // namespace

int main(int argc, char** argv) {
    // Only the TFTP port: anything else a user wants bound does not need this program.
    if (argc != 2 || std::strcmp(argv[1], "69") != 0 || !IsUnixSocket(CHANNEL_FD)) {
        static const char usage[] = "usage: halvex-bind 69 (run by halvex, with descriptor 3 a "
                                    "Unix socket)\n";
        (void)!::write(STDERR_FILENO, usage, sizeof usage - 1);
        return 2;
    }
    // The server answers from the address each request came to, which PKTINFO tells it.
    const int nOn = 1;
    const int nOff = 0;
    int nSocket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket >= 0) {
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(TFTP_PORT);
        local.sin6_addr = in6addr_any;
        if (::setsockopt(nSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nOff, sizeof nOff) != 0 ||
            ::setsockopt(nSocket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &nOn, sizeof nOn) != 0 ||
            ::bind(nSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return Send(errno, -1) ? 1 : 3;
        return Send(0, nSocket) ? 0 : 3;
    }
    if (errno != EAFNOSUPPORT)
        return Send(errno, -1) ? 1 : 3;
    nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0)
        return Send(errno, -1) ? 1 : 3;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(TFTP_PORT);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(nSocket, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn) != 0 ||
        ::bind(nSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return Send(errno, -1) ? 1 : 3;
    return Send(0, nSocket) ? 0 : 3;
}
