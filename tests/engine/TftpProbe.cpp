/*
 * Sends one hand-built TFTP read request from a fresh, unconnected UDP socket and waits for the
 * first datagram or error. It records the reply's bytes, source address and port, and flags an
 * ICMP refusal. It then answers the reply's source with an ERROR packet. The socket is closed
 * before returning on every path after it opens.
 */
#include "TftpProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ProbeReply ProbeRead(const QString& strAddress, quint16 nPort, const QString& strFile,
                     const QByteArray& options, int nTimeoutMs) {
    ProbeReply reply;
    sockaddr_storage target{};
    socklen_t nTargetLength = 0;
    const QByteArray address = strAddress.toLatin1();
    auto* pV4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* pV6 = reinterpret_cast<sockaddr_in6*>(&target);
    // The text is tried as IPv4, then as IPv6. If it is neither, nothing is sent and the reply
    // stays empty.
    if (::inet_pton(AF_INET, address.constData(), &pV4->sin_addr) == 1) {
        pV4->sin_family = AF_INET;
        pV4->sin_port = htons(nPort);
        nTargetLength = sizeof *pV4;
    } else if (::inet_pton(AF_INET6, address.constData(), &pV6->sin6_addr) == 1) {
        pV6->sin6_family = AF_INET6;
        pV6->sin6_port = htons(nPort);
        nTargetLength = sizeof *pV6;
    } else {
        return reply;
    }
    const int nFd = ::socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return reply;
    // Two bytes of opcode 1 (RRQ), then the file name, a NUL, "octet", a NUL, and the caller's
    // option bytes as given.
    QByteArray request("\0\1", 2);
    request += strFile.toUtf8() + QByteArray("\0octet\0", 7) + options;
    // Errors the system hears back (ICMP port unreachable) reach this unconnected socket too.
    const int nOn = 1;
    if (target.ss_family == AF_INET6)
        ::setsockopt(nFd, IPPROTO_IPV6, IPV6_RECVERR, &nOn, sizeof nOn);
    else
        ::setsockopt(nFd, IPPROTO_IP, IP_RECVERR, &nOn, sizeof nOn);
    ::sendto(nFd, request.constData(), static_cast<size_t>(request.size()), 0,
             reinterpret_cast<sockaddr*>(&target), nTargetLength);
    sockaddr_storage from{};
    socklen_t nFromLength = sizeof from;
    char buffer[70000];
    pollfd wait{nFd, POLLIN, 0};
    // On timeout, both bAnswered and bRefused stay false.
    if (::poll(&wait, 1, nTimeoutMs) > 0) {
        // MSG_DONTWAIT keeps the call from blocking when poll reported only a queued error.
        const ssize_t nLength = ::recvfrom(nFd, buffer, sizeof buffer, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &nFromLength);
        // With IP_RECVERR set, a queued port-unreachable error comes back from recvfrom as
        // ECONNREFUSED.
        reply.bRefused = nLength < 0 && errno == ECONNREFUSED;
        if (nLength > 0) {
            reply.bAnswered = true;
            // The 70000-byte buffer is larger than any UDP payload, so the datagram is never cut
            // short.
            reply.bytes = QByteArray(buffer, static_cast<int>(nLength));
            // INET6_ADDRSTRLEN is large enough for the text of either family.
            char text[INET6_ADDRSTRLEN] = {};
            if (from.ss_family == AF_INET6) {
                const auto* pFrom = reinterpret_cast<const sockaddr_in6*>(&from);
                ::inet_ntop(AF_INET6, &pFrom->sin6_addr, text, sizeof text);
                reply.nSourcePort = ntohs(pFrom->sin6_port);
            } else {
                const auto* pFrom = reinterpret_cast<const sockaddr_in*>(&from);
                ::inet_ntop(AF_INET, &pFrom->sin_addr, text, sizeof text);
                reply.nSourcePort = ntohs(pFrom->sin_port);
            }
            // The ERROR goes to the reply's source, the port of the transfer that answered, rather
            // than to nPort. Its size includes the final NUL, which ends the message text.
            reply.strSource = text;
            // Ends the transfer at once rather than leaving it to resend.
            static const char ERROR[] = "\0\5\0\0done";
            ::sendto(nFd, ERROR, sizeof ERROR, 0, reinterpret_cast<sockaddr*>(&from), nFromLength);
        }
    }
    ::close(nFd);
    return reply;
}
