// The server socket's datagrams one system call each, for systems without recvmmsg and sendmmsg
// (and on Linux with HALVEX_PORTABLE_TRANSPORT). The local address a request was sent to comes
// with IP_PKTINFO where the system has it, else with IP_RECVDSTADDR; replies leave from it.

#include "DatagramIo.h"

#include "LocalAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

struct DatagramIo::Batch {
    TftpLongReceiveBuffer buffer;
    sockaddr_in source;
    LocalAddressControl control;
    msghdr message;
    iovec io;
    ssize_t nLength = 0;
    LocalAddressControl sendControl;
};

DatagramIo::DatagramIo() : m_pBatch(std::make_unique_for_overwrite<Batch>()) {}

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
    batch.message.msg_controllen = sizeof batch.control.bytes;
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
    from.nLocalAddress = ReceivedLocalAddress(batch.message);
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
    SetSourceAddress(message, batch.sendControl, peer.nLocalAddress);
    // The result is not checked: retransmission covers a lost datagram.
    while (::sendmsg(m_nFd, &message, 0) < 0 && errno == EINTR) {
    }
}

void DatagramIo::Flush() {}
