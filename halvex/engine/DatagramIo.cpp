#include "DatagramIo.h"

#include "LocalAddress.h"
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr int RECEIVE_BATCH = 32;
constexpr int SEND_BATCH = 64;
// The packets of one send batch lie one after another here: 64 plain blocks fill as much of it as
// they always did, and larger negotiated blocks flush the batch sooner.
constexpr size_t SEND_BYTES = 256 * 1024;
static_assert(SEND_BYTES >= SEND_BATCH * TFTP_MAX_DATA_PACKET &&
              SEND_BYTES >= TFTP_MAX_LONG_DATAGRAM);

// Room for the longest DATA of a negotiated block size; a slot's pages are touched only as far as
// its datagrams reach, since the batch is never cleared.
struct ReceiveSlot {
    TftpLongReceiveBuffer buffer;
    SocketAddress source;
    LocalAddressControl control;
    uint16_t nPort;
};

struct SendSlot {
    SocketAddress target;
    LocalAddressControl control;
};

void PrepareReceive(mmsghdr& header, iovec& io, ReceiveSlot& slot) {
    io = {slot.buffer.data(), TFTP_MAX_LONG_DATAGRAM};
    header = {};
    header.msg_hdr.msg_name = &slot.source;
    header.msg_hdr.msg_namelen = sizeof slot.source;
    header.msg_hdr.msg_iov = &io;
    header.msg_hdr.msg_iovlen = 1;
    header.msg_hdr.msg_control = slot.control.bytes;
    header.msg_hdr.msg_controllen = sizeof slot.control.bytes;
}

} // namespace

struct DatagramIo::Batch {
    ReceiveSlot receive[RECEIVE_BATCH];
    mmsghdr receiveHeaders[RECEIVE_BATCH];
    iovec receiveIo[RECEIVE_BATCH];
    int nReceived = 0;
    SendSlot send[SEND_BATCH];
    mmsghdr sendHeaders[SEND_BATCH];
    iovec sendIo[SEND_BATCH];
    int nSend = 0;
    int nSendFd = -1;
    uint8_t sendBytes[SEND_BYTES];
    size_t nSendBytes = 0;
};

DatagramIo::DatagramIo() : m_pBatch(std::make_unique_for_overwrite<Batch>()) {
    m_pBatch->nReceived = 0;
    m_pBatch->nSend = 0;
    m_pBatch->nSendFd = -1;
    m_pBatch->nSendBytes = 0;
}

DatagramIo::~DatagramIo() = default;

void DatagramIo::Attach(const std::vector<int>& fds) {
    m_sockets.AttachServers(fds);
}

int DatagramIo::Receive(int nWaitMs, bool bOne) {
    Batch& batch = *m_pBatch;
    batch.nReceived = 0;
    uint32_t ready[RECEIVE_BATCH];
    const int nReady = m_sockets.Wait(nWaitMs, ready, RECEIVE_BATCH);
    for (int r = 0; r < nReady && batch.nReceived < RECEIVE_BATCH; ++r) {
        const int nFd = m_sockets.FdOfKey(ready[r]);
        if (nFd < 0)
            continue;
        const int nFirst = batch.nReceived;
        const int nSlots = bOne && nReady == 1 ? 1 : RECEIVE_BATCH - nFirst;
        for (int i = nFirst; i < nFirst + nSlots; ++i)
            PrepareReceive(batch.receiveHeaders[i], batch.receiveIo[i], batch.receive[i]);
        const int nCount = ::recvmmsg(nFd, batch.receiveHeaders + nFirst,
                                      static_cast<unsigned>(nSlots), MSG_DONTWAIT | MSG_TRUNC,
                                      nullptr);
        for (int i = nFirst; i < nFirst + std::max(nCount, 0); ++i)
            batch.receive[i].nPort = SocketSet::PortOfKey(ready[r]);
        batch.nReceived += std::max(nCount, 0);
    }
    return batch.nReceived;
}

bool DatagramIo::Datagram(int i, std::span<uint8_t>& buffer, size_t& nLength, TftpPeer& from) {
    Batch& batch = *m_pBatch;
    if (i < 0 || i >= batch.nReceived)
        return false;
    const msghdr& message = batch.receiveHeaders[i].msg_hdr;
    ReceiveSlot& slot = batch.receive[i];
    nLength = batch.receiveHeaders[i].msg_len;
    // MSG_TRUNC reports a longer datagram's full length, so it is dropped whole.
    from = {};
    if (nLength == 0 || nLength > TFTP_MAX_LONG_DATAGRAM || (message.msg_flags & MSG_TRUNC) ||
        !FromSocketAddress(slot.source, from.address, from.nPort))
        return false;
    buffer = slot.buffer;
    from.localAddress = ReceivedLocalAddress(batch.receiveHeaders[i].msg_hdr, from.nInterface);
    // A socket without PKTINFO (a transfer's own) still names a link-local peer's interface.
    if (from.nInterface == 0 && slot.source.any.sa_family == AF_INET6)
        from.nInterface = slot.source.v6.sin6_scope_id;
    from.nLocalPort = slot.nPort;
    return true;
}

void DatagramIo::SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) {
    int nFamily = 0;
    bool bNameSource = true;
    const int nFd = m_sockets.FdFor(peer, nFamily, bNameSource);
    if (nFd < 0 || packet.size() > TFTP_MAX_LONG_DATAGRAM)
        return;
    Batch& batch = *m_pBatch;
    SocketAddress target;
    const socklen_t nTargetLength =
        ToSocketAddress(nFamily, peer.address, peer.nPort, peer.nInterface, target);
    if (nTargetLength == 0)
        return;
    if (batch.nSend == SEND_BATCH || batch.nSendBytes + packet.size() > SEND_BYTES ||
        (batch.nSend > 0 && batch.nSendFd != nFd))
        Flush();
    batch.nSendFd = nFd;
    const int i = batch.nSend++;
    SendSlot& slot = batch.send[i];
    uint8_t* pData = batch.sendBytes + batch.nSendBytes;
    batch.nSendBytes += packet.size();
    std::memcpy(pData, packet.data(), packet.size());
    slot.target = target;
    batch.sendIo[i] = {pData, packet.size()};
    msghdr& message = batch.sendHeaders[i].msg_hdr;
    message = {};
    message.msg_name = &slot.target;
    message.msg_namelen = nTargetLength;
    message.msg_iov = &batch.sendIo[i];
    message.msg_iovlen = 1;
    // A transfer's socket bound to the request's address sends from it without saying so.
    if (bNameSource)
        SetSourceAddress(message, slot.control, nFamily, peer.localAddress, peer.nInterface);
}

void DatagramIo::Flush() {
    Batch& batch = *m_pBatch;
    // Results are not checked beyond skipping a datagram that cannot be sent; retransmission
    // covers a lost one.
    for (int i = 0; i < batch.nSend;) {
        const int nSent = ::sendmmsg(batch.nSendFd, batch.sendHeaders + i,
                                     static_cast<unsigned>(batch.nSend - i), MSG_DONTWAIT);
        if (nSent < 0 && errno == EINTR)
            continue;
        i += nSent > 0 ? nSent : 1;
    }
    batch.nSend = 0;
    batch.nSendBytes = 0;
}

uint16_t DatagramIo::OpenPort(const NetAddress& local, uint32_t nInterface) {
    return m_sockets.Open(local, nInterface);
}

void DatagramIo::ClosePort(uint16_t nPort) {
    // What is queued for the port leaves before its socket closes.
    if (m_pBatch->nSend > 0 && m_pBatch->nSendFd == m_sockets.FdOf(nPort))
        Flush();
    m_sockets.Close(nPort);
}
