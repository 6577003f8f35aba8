#include "DatagramIo.h"

#include "LocalAddress.h"
#include "ReplyAddress.h"
#include "SocketAddress.h"

#include <algorithm>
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
    ReplySlot reply;
    TftpPeer peer; // told when the system refuses the datagram
};

void PrepareReceive(mmsghdr& header, iovec& io, ReceiveSlot& slot) {
    io = {slot.buffer.data(), TFTP_MAX_LONG_DATAGRAM};
    header = {};
    header.msg_hdr.msg_name = &slot.source;
    header.msg_hdr.msg_iov = &io;
    header.msg_hdr.msg_iovlen = 1;
    header.msg_hdr.msg_control = slot.control.bytes;
}

// What a receive into a slot changed: the lengths the system wrote back.
void ResetReceive(mmsghdr& header, ReceiveSlot& slot) {
    header.msg_hdr.msg_namelen = sizeof slot.source;
    header.msg_hdr.msg_controllen = sizeof slot.control.bytes;
    header.msg_hdr.msg_flags = 0;
}

} // namespace

struct DatagramIo::Batch {
    ReceiveSlot receive[RECEIVE_BATCH];
    mmsghdr receiveHeaders[RECEIVE_BATCH];
    iovec receiveIo[RECEIVE_BATCH];
    int nReceived = 0;
    SendSlot send[SEND_BATCH];
    mmsghdr sendHeaders[SEND_BATCH];
    int nSend = 0;
    int sendFds[SEND_BATCH];
    int sendErrors[SEND_BATCH];
    uint8_t sendBytes[SEND_BYTES];
    size_t nSendBytes = 0;
};

DatagramIo::DatagramIo() : m_pBatch(std::make_unique_for_overwrite<Batch>()) {
    // The slots' headers are set up once; a receive changes only their lengths, which are reset
    // for the slots it filled before the next.
    for (int i = 0; i < RECEIVE_BATCH; ++i) {
        PrepareReceive(m_pBatch->receiveHeaders[i], m_pBatch->receiveIo[i], m_pBatch->receive[i]);
        ResetReceive(m_pBatch->receiveHeaders[i], m_pBatch->receive[i]);
    }
    m_pBatch->nReceived = 0;
    m_pBatch->nSend = 0;
    m_pBatch->nSendBytes = 0;
}

DatagramIo::~DatagramIo() = default;

bool DatagramIo::Attach(const std::vector<int>& fds) {
    return m_sockets.AttachServers(fds);
}

bool DatagramIo::ReceiveDirect(int& nWaitMs, int64_t nNowMs) {
    if (m_nDirectPort == 0 || nWaitMs < SocketSet::DIRECT_WAIT_MS ||
        nNowMs - m_nSweptAt >= SWEEP_MS)
        return false;
    if (m_nDirectPause > 0) {
        --m_nDirectPause;
        return false;
    }
    const int nFd = m_sockets.DirectFdOf(m_nDirectPort);
    if (nFd < 0)
        return false;
    if (!ReceiveOne(nFd, 0, m_nDirectPort, 0)) {
        // Nothing within the socket's timeout: the peer is slower than a LAN, or lost a packet.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_nPauseLength = std::clamp(m_nPauseLength * 2, 2, DIRECT_PAUSE_MAX);
            m_nDirectPause = m_nPauseLength;
            nWaitMs -= SocketSet::DIRECT_WAIT_MS;
        }
        return false;
    }
    m_nPauseLength /= 2;
    return true;
}

bool DatagramIo::ReceiveOne(int nFd, int i, uint16_t nPort, int nFlags) {
    Batch& batch = *m_pBatch;
    ReceiveSlot& slot = batch.receive[i];
    msghdr& message = batch.receiveHeaders[i].msg_hdr;
    // A transfer's socket brings no control data: recvfrom is enough, and costs less.
    socklen_t nSourceLength = sizeof slot.source;
    const ssize_t nLength = ::recvfrom(nFd, slot.buffer.data(), TFTP_MAX_LONG_DATAGRAM,
                                       nFlags | MSG_TRUNC, &slot.source.any, &nSourceLength);
    if (nLength < 0)
        return false;
    message.msg_namelen = nSourceLength;
    message.msg_controllen = 0;
    message.msg_flags = static_cast<size_t>(nLength) > TFTP_MAX_LONG_DATAGRAM ? MSG_TRUNC : 0;
    batch.receiveHeaders[i].msg_len = static_cast<unsigned>(nLength);
    slot.nPort = nPort;
    ++batch.nReceived;
    return true;
}

int DatagramIo::Receive(int nWaitMs, bool bOne, int64_t nNowMs) {
    Batch& batch = *m_pBatch;
    for (int i = 0; i < batch.nReceived; ++i)
        ResetReceive(batch.receiveHeaders[i], batch.receive[i]);
    batch.nReceived = 0;
    // The caller read the clock right after the last receive returned: when a wait that covered
    // every socket ended, if that was the last one.
    if (m_bSwept)
        m_nSweptAt = nNowMs;
    m_bSwept = false;
    if (bOne && ReceiveDirect(nWaitMs, nNowMs))
        return 1;
    uint32_t ready[RECEIVE_BATCH];
    const int nReady = m_sockets.Wait(nWaitMs, ready, RECEIVE_BATCH);
    m_bSwept = true;
    for (int r = 0; r < nReady && batch.nReceived < RECEIVE_BATCH; ++r) {
        bool bSingle = false;
        const int nFd = m_sockets.FdOfKey(ready[r], &bSingle);
        if (nFd < 0)
            continue;
        const int nFirst = batch.nReceived;
        // A transfer whose peer sends one datagram at a time has one waiting; looking for a
        // second costs the system a receive attempt.
        if (bSingle) {
            ReceiveOne(nFd, nFirst, SocketSet::PortOfKey(ready[r]), MSG_DONTWAIT);
            continue;
        }
        const int nSlots = bOne && nReady == 1 ? 1 : RECEIVE_BATCH - nFirst;
        const int nCount =
            ::recvmmsg(nFd, batch.receiveHeaders + nFirst, static_cast<unsigned>(nSlots),
                       MSG_DONTWAIT | MSG_TRUNC, nullptr);
        for (int i = nFirst; i < nFirst + std::max(nCount, 0); ++i)
            batch.receive[i].nPort = SocketSet::PortOfKey(ready[r]);
        batch.nReceived += std::max(nCount, 0);
    }
    m_nDirectPort = batch.nReceived == 1 ? batch.receive[0].nPort : 0;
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
    if (nLength > TFTP_MAX_LONG_DATAGRAM || (message.msg_flags & MSG_TRUNC) ||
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
    Batch& batch = *m_pBatch;
    // Room first: a flush reuses the bytes.
    if (batch.nSend == SEND_BATCH || batch.nSendBytes + packet.size() > SEND_BYTES)
        Flush();
    const int i = batch.nSend;
    SendSlot& slot = batch.send[i];
    uint8_t* pData = batch.sendBytes + batch.nSendBytes;
    int nFd = -1;
    const int nError = AddressReply(m_sockets, peer, {pData, packet.size()}, slot.reply,
                                    batch.sendHeaders[i].msg_hdr, nFd);
    if (nError != 0) {
        ReportFailure(peer, nError);
        return;
    }
    // Without the ring a batch goes out from one socket.
    if (batch.nSend > 0 && batch.sendFds[batch.nSend - 1] != nFd && !m_ring.Ready()) {
        Flush();
        SendTo(packet, peer);
        return;
    }
    std::memcpy(pData, packet.data(), packet.size());
    batch.nSendBytes += packet.size();
    batch.sendFds[i] = nFd;
    slot.peer = peer;
    ++batch.nSend;
}

void DatagramIo::SendSingly(int nFirst, int nEnd) {
    Batch& batch = *m_pBatch;
    const int nFd = batch.sendFds[nFirst];
    for (int i = nFirst; i < nEnd;) {
        const int nSent =
            ::sendmmsg(nFd, batch.sendHeaders + i, static_cast<unsigned>(nEnd - i), MSG_DONTWAIT);
        if (nSent < 0 && errno == EINTR)
            continue;
        // The call stops at the first datagram the system refuses, and fails only on it.
        if (nSent <= 0)
            ReportFailure(batch.send[i].peer, nSent < 0 ? errno : EIO);
        i += nSent > 0 ? nSent : 1;
    }
}

void DatagramIo::Flush() {
    Batch& batch = *m_pBatch;
    // A lone datagram that names no source address (a transfer in lock step) goes with sendto,
    // which costs the system less than a batch of one.
    if (batch.nSend == 1 && batch.sendHeaders[0].msg_hdr.msg_controllen == 0) {
        const msghdr& message = batch.sendHeaders[0].msg_hdr;
        ssize_t nSent;
        while (
            (nSent = ::sendto(batch.sendFds[0], message.msg_iov->iov_base, message.msg_iov->iov_len,
                              MSG_DONTWAIT, static_cast<const sockaddr*>(message.msg_name),
                              message.msg_namelen)) < 0 &&
            errno == EINTR) {
        }
        if (nSent < 0)
            ReportFailure(batch.send[0].peer, errno);
        batch.nSend = 0;
        batch.nSendBytes = 0;
        return;
    }
    // Datagrams for several sockets go out in one call through the ring; what it did not take
    // (it failed, and is closed) goes out socket by socket.
    const bool bMixed = std::any_of(batch.sendFds + 1, batch.sendFds + batch.nSend,
                                    [&batch](int nFd) { return nFd != batch.sendFds[0]; });
    int nFirst = bMixed && m_ring.Ready()
                     ? m_ring.Send(batch.sendFds, batch.sendHeaders, batch.sendErrors, batch.nSend)
                     : 0;
    for (int i = 0; i < nFirst; ++i) {
        if (batch.sendErrors[i] != 0)
            ReportFailure(batch.send[i].peer, batch.sendErrors[i]);
    }
    while (nFirst < batch.nSend) {
        const int nFd = batch.sendFds[nFirst];
        int nEnd = nFirst + 1;
        while (nEnd < batch.nSend && batch.sendFds[nEnd] == nFd)
            ++nEnd;
        SendSingly(nFirst, nEnd);
        nFirst = nEnd;
    }
    batch.nSend = 0;
    batch.nSendBytes = 0;
}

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
    // What is queued for the port leaves before its socket closes.
    const int nFd = m_sockets.FdOf(nPort);
    if (std::find(m_pBatch->sendFds, m_pBatch->sendFds + m_pBatch->nSend, nFd) !=
        m_pBatch->sendFds + m_pBatch->nSend)
        Flush();
    if (nPort == m_nDirectPort)
        m_nDirectPort = 0;
    m_sockets.Close(nPort);
}
