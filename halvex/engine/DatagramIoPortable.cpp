// The server socket's datagrams one system call each, for systems without recvmmsg and sendmmsg
// (and on Linux with HALVEX_PORTABLE_TRANSPORT). The local address a request was sent to comes
// with IP_PKTINFO where the system has it, else with IP_RECVDSTADDR; replies leave from it.

#include "DatagramIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

#if defined(IP_PKTINFO)
constexpr size_t CONTROL_SIZE = CMSG_SPACE(sizeof(in_pktinfo));
#elif defined(IP_RECVDSTADDR)
constexpr size_t CONTROL_SIZE = CMSG_SPACE(sizeof(in_addr));
#else
constexpr size_t CONTROL_SIZE = CMSG_SPACE(sizeof(int));
#endif

struct alignas(cmsghdr) Control {
    char bytes[CONTROL_SIZE];
};

} // namespace

struct DatagramIo::Batch {
    TftpLongReceiveBuffer buffer;
    sockaddr_in source;
    Control control;
    msghdr message;
    iovec io;
    ssize_t nLength = 0;
    Control sendControl;
};

DatagramIo::DatagramIo() : m_pBatch(std::make_unique_for_overwrite<Batch>()) {
    m_pBatch->nLength = 0;
}

DatagramIo::~DatagramIo() = default;

int DatagramIo::Receive(bool) {
    Batch& batch = *m_pBatch;
    batch.io = {batch.buffer.data(), TFTP_MAX_LONG_DATAGRAM};
    batch.message = {};
    batch.message.msg_name = &batch.source;
    batch.message.msg_namelen = sizeof batch.source;
    batch.message.msg_iov = &batch.io;
    batch.message.msg_iovlen = 1;
    batch.message.msg_control = batch.control.bytes;
    batch.message.msg_controllen = CONTROL_SIZE;
    // Blocks up to SO_RCVTIMEO. A datagram longer than the buffer is cut (MSG_TRUNC in the
    // flags) and dropped below.
    batch.nLength = ::recvmsg(m_nFd, &batch.message, 0);
    return batch.nLength >= 0 ? 1 : 0;
}

bool DatagramIo::Datagram(int i, std::span<uint8_t>& buffer, size_t& nLength, TftpPeer& from) {
    Batch& batch = *m_pBatch;
    if (i != 0 || batch.nLength <= 0 || static_cast<size_t>(batch.nLength) > TFTP_MAX_LONG_DATAGRAM ||
        (batch.message.msg_flags & MSG_TRUNC) || batch.source.sin_family != AF_INET)
        return false;
    nLength = static_cast<size_t>(batch.nLength);
    buffer = batch.buffer;
    from = {};
    from.nAddress = ntohl(batch.source.sin_addr.s_addr);
    from.nPort = ntohs(batch.source.sin_port);
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&batch.message); pHeader;
         pHeader = CMSG_NXTHDR(&batch.message, pHeader)) {
#if defined(IP_PKTINFO)
        if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
            from.nLocalAddress = ntohl(info.ipi_addr.s_addr);
        }
#elif defined(IP_RECVDSTADDR)
        if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_RECVDSTADDR) {
            in_addr address;
            std::memcpy(&address, CMSG_DATA(pHeader), sizeof address);
            from.nLocalAddress = ntohl(address.s_addr);
        }
#endif
    }
    return true;
}

void DatagramIo::SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) {
    if (m_nFd < 0 || packet.size() > TFTP_MAX_LONG_DATAGRAM)
        return;
    Batch& batch = *m_pBatch;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(peer.nPort);
    target.sin_addr.s_addr = htonl(peer.nAddress);
    iovec io{const_cast<uint8_t*>(packet.data()), packet.size()};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
#if defined(IP_PKTINFO) || defined(IP_SENDSRCADDR)
    if (peer.nLocalAddress != 0) {
        std::memset(batch.sendControl.bytes, 0, CONTROL_SIZE);
        message.msg_control = batch.sendControl.bytes;
        cmsghdr* pHeader = reinterpret_cast<cmsghdr*>(batch.sendControl.bytes);
        pHeader->cmsg_level = IPPROTO_IP;
#if defined(IP_PKTINFO)
        message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
        pHeader->cmsg_type = IP_PKTINFO;
        pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(peer.nLocalAddress);
        std::memcpy(CMSG_DATA(pHeader), &info, sizeof info);
#else
        message.msg_controllen = CMSG_SPACE(sizeof(in_addr));
        pHeader->cmsg_type = IP_SENDSRCADDR;
        pHeader->cmsg_len = CMSG_LEN(sizeof(in_addr));
        in_addr address{};
        address.s_addr = htonl(peer.nLocalAddress);
        std::memcpy(CMSG_DATA(pHeader), &address, sizeof address);
#endif
    }
#endif
    // The result is not checked: retransmission covers a lost datagram.
    while (::sendmsg(m_nFd, &message, 0) < 0 && errno == EINTR) {
    }
}

void DatagramIo::Flush() {}
