// The server's datagrams one system call each, for systems without recvmmsg and sendmmsg
// (and on Linux with HALVEX_PORTABLE_TRANSPORT). The local address a request was sent to comes
// with IP_PKTINFO where the system has it, else with IP_RECVDSTADDR; replies leave from it.

#include "DatagramIo.h"

#include "LocalAddress.h"
#include "ReplyAddress.h"
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

// Holds the single datagram of the last Receive, together with the header, source address and
// control bytes that recvmsg fills for it, and the reply slot that SendTo reuses for every send.
struct DatagramIo::Batch {
    TftpLongReceiveBuffer buffer;
    SocketAddress source;
    LocalAddressControl control;
    msghdr message;
    iovec io;
    ssize_t nLength = 0;
    uint16_t nPort = 0;
    ReplySlot reply;
};

// The batch is not zero-filled: every Receive sets the message and io again before it reads, and
// only nLength gets a starting value here.
DatagramIo::DatagramIo() : m_pBatch(std::make_unique_for_overwrite<Batch>()) {
    m_pBatch->nLength = 0;
}

DatagramIo::~DatagramIo() = default;

bool DatagramIo::Attach(const std::vector<int>& fds) {
    return m_sockets.AttachServers(fds);
}

// The batch size and the clock are not used here: each call waits for one socket and takes one
// datagram from it.
int DatagramIo::Receive(int nWaitMs, bool, int64_t) {
    Batch& batch = *m_pBatch;
    // Set first, so that when the wait brings nothing, Datagram refuses slot 0 instead of handing
    // back the previous datagram.
    batch.nLength = -1;
    uint32_t ready[1];
    if (m_sockets.Wait(nWaitMs, ready, 1) != 1)
        return 0;
    const int nFd = m_sockets.FdOfKey(ready[0]);
    // A ready key with no descriptor behind it yields no datagram.
    if (nFd < 0)
        return 0;
    batch.nPort = SocketSet::PortOfKey(ready[0]);
    batch.io = {batch.buffer.data(), TFTP_MAX_LONG_DATAGRAM};
    batch.message = {};
    batch.message.msg_name = &batch.source;
    batch.message.msg_namelen = sizeof batch.source;
    batch.message.msg_iov = &batch.io;
    batch.message.msg_iovlen = 1;
    batch.message.msg_control = batch.control.bytes;
    // The whole control buffer is offered, so that the local-address option set on the socket has
    // room to arrive.
    batch.message.msg_controllen = sizeof batch.control.bytes;
    // A datagram longer than the buffer is cut (MSG_TRUNC in the flags) and dropped below.
    batch.nLength = ::recvmsg(nFd, &batch.message, MSG_DONTWAIT);
    return batch.nLength >= 0 ? 1 : 0;
}

// Only slot 0 exists. The span handed back is the whole receive buffer, not only nLength bytes, so
// the decoder has room after the datagram.
bool DatagramIo::Datagram(int i, std::span<uint8_t>& buffer, size_t& nLength, TftpPeer& from) {
    Batch& batch = *m_pBatch;
    from = {};
    if (i != 0 || batch.nLength < 0 ||
        static_cast<size_t>(batch.nLength) > TFTP_MAX_LONG_DATAGRAM ||
        (batch.message.msg_flags & MSG_TRUNC) ||
        !FromSocketAddress(batch.source, from.address, from.nPort))
        return false;
    nLength = static_cast<size_t>(batch.nLength);
    buffer = batch.buffer;
    from.localAddress = ReceivedLocalAddress(batch.message, from.nInterface);
    // When the control data names no interface, an IPv6 source's scope id stands in for it, which
    // matters for a link-local peer.
    if (from.nInterface == 0 && batch.source.any.sa_family == AF_INET6)
        from.nInterface = batch.source.v6.sin6_scope_id;
    from.nLocalPort = batch.nPort;
    return true;
}

void DatagramIo::SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) {
    msghdr message{};
    int nFd = -1;
    // AddressReply picks the socket and builds the message with the local source address; any
    // error it returns means nothing is sent.
    int nError = AddressReply(m_sockets, peer, packet, m_pBatch->reply, message, nFd);
    // An interrupted send is tried again. Any other errno ends the loop and is passed to the
    // failure sink.
    while (nError == 0 && ::sendmsg(nFd, &message, MSG_DONTWAIT) < 0) {
        if (errno != EINTR)
            nError = errno;
    }
    if (nError != 0)
        ReportFailure(peer, nError);
}

// Nothing is queued here, since every SendTo has already reached the system.
void DatagramIo::Flush() {}

uint16_t DatagramIo::OpenPort(const NetAddress& local, uint32_t nInterface) {
    return m_sockets.Open(local, nInterface);
}

uint16_t DatagramIo::OpenPortIn(const NetAddress& local, uint32_t nInterface,
                                const PortRange& range) {
    return m_sockets.Open(local, nInterface, range);
}

void DatagramIo::SetBursts(uint16_t nPort, bool bBursts) {
    m_sockets.SetBursts(nPort, bBursts);
}

void DatagramIo::ClosePort(uint16_t nPort) {
    m_sockets.Close(nPort);
}
