/*
 * Sends one UDP datagram to an IPv4 destination and port with its source address fixed by an
 * ancillary control message passed to sendmsg. The message type is chosen at compile time:
 * IP_PKTINFO where defined, otherwise IP_SENDSRCADDR. The build stops on systems that have
 * neither.
 */
#include "sendfrom.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace lumvard {

bool SendFromAddress(int fd, std::uint32_t source, std::uint32_t destination, std::uint16_t port,
                     std::span<const std::uint8_t> datagram, std::string& error) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = destination;

    // iovec takes a non-const pointer, but sendmsg only reads the buffer.
    iovec io{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
#if defined(IP_PKTINFO)
    using Control = in_pktinfo;
    const int type = IP_PKTINFO;
    Control info{};
    // ipi_spec_dst picks the source; ipi_addr is ignored when sending.
    info.ipi_spec_dst.s_addr = source;
#elif defined(IP_SENDSRCADDR)
    using Control = in_addr;
    const int type = IP_SENDSRCADDR;
    Control info{};
    info.s_addr = source;
#else
#error "no way to choose a datagram's source address on this system"
#endif
    // Aligned for cmsghdr so the header can be placed at its start, and zeroed so no stray bytes
    // go into the control data.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(Control))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // The whole buffer length is given, so CMSG_FIRSTHDR finds room for one header and returns its
    // start rather than null.
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof(Control));
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    if (::sendmsg(fd, &message, 0) < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace lumvard
