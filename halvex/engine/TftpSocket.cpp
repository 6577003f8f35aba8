#include "TftpSocket.h"

#include "ListenReport.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TftpSocket* g_pTftpSocket = nullptr;

namespace {

constexpr int TIMER_PERIOD_MS = 500;
constexpr int RECEIVE_BATCH = 32;
constexpr int SEND_BATCH = 64;
// Batches handled per readiness notification, so the timer and the rest of the event loop get
// their turn under a flood.
constexpr int MAX_BATCHES_PER_NOTIFICATION = 16;
constexpr size_t CONTROL_SIZE = CMSG_SPACE(sizeof(in_pktinfo));
// Room for a burst of requests while the server is busy: the default buffer holds a few hundred
// small datagrams, and the rest of a burst would be lost.
constexpr int RECEIVE_BUFFER_BYTES = 1 << 20;
// The packets of one send batch lie one after another here: 64 plain blocks fill as much of it as
// they always did, and larger negotiated blocks flush the batch sooner.
constexpr size_t SEND_BYTES = 256 * 1024;
static_assert(SEND_BYTES >= SEND_BATCH * TFTP_MAX_DATA_PACKET &&
              SEND_BYTES >= TFTP_MAX_LONG_DATAGRAM);

struct alignas(cmsghdr) Control {
    char bytes[CONTROL_SIZE];
};

// Room for the longest DATA of a negotiated block size; a slot's pages are touched only as far as
// its datagrams reach, since the batch is never cleared.
struct ReceiveSlot {
    TftpLongReceiveBuffer buffer;
    sockaddr_in source;
    Control control;
};

struct SendSlot {
    sockaddr_in target;
    Control control;
};

void PrepareReceive(mmsghdr& header, iovec& io, ReceiveSlot& slot) {
    io = {slot.buffer.data(), TFTP_MAX_LONG_DATAGRAM};
    header = {};
    header.msg_hdr.msg_name = &slot.source;
    header.msg_hdr.msg_namelen = sizeof slot.source;
    header.msg_hdr.msg_iov = &io;
    header.msg_hdr.msg_iovlen = 1;
    header.msg_hdr.msg_control = slot.control.bytes;
    header.msg_hdr.msg_controllen = CONTROL_SIZE;
}

// The sender and the local address the datagram was sent to; false when it is to be dropped:
// empty, over the longest DATA (MSG_TRUNC reports its full length, so it is dropped whole) or not
// IPv4. The server drops those over 1024 bytes that are not DATA of a negotiated upload.
bool Inspect(const msghdr& message, const sockaddr_in& source, size_t nLength, TftpPeer& from) {
    if (nLength == 0 || nLength > TFTP_MAX_LONG_DATAGRAM || (message.msg_flags & MSG_TRUNC) ||
        source.sin_family != AF_INET)
        return false;
    from = {};
    from.nAddress = ntohl(source.sin_addr.s_addr);
    from.nPort = ntohs(source.sin_port);
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(const_cast<msghdr*>(&message)); pHeader;
         pHeader = CMSG_NXTHDR(const_cast<msghdr*>(&message), pHeader)) {
        if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
            from.nLocalAddress = ntohl(info.ipi_addr.s_addr);
        }
    }
    return true;
}

} // namespace

struct TftpSocket::Batch {
    ReceiveSlot receive[RECEIVE_BATCH];
    mmsghdr receiveHeaders[RECEIVE_BATCH];
    iovec receiveIo[RECEIVE_BATCH];
    ReceiveSlot single; // for a datagram handled inside a nested event loop
    SendSlot send[SEND_BATCH];
    mmsghdr sendHeaders[SEND_BATCH];
    iovec sendIo[SEND_BATCH];
    int nSend = 0;
    uint8_t sendBytes[SEND_BYTES];
    size_t nSendBytes = 0;
};

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_server(*this),
      m_pBatch(std::make_unique_for_overwrite<Batch>()) {}

TftpSocket::~TftpSocket() {
    if (m_pTimer)
        m_pTimer->stop();
    if (g_pTftpSocket == this)
        g_pTftpSocket = nullptr;
    delete m_pNotifier;
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool TftpSocket::Start(const int* pWritesEnabled, const std::string* pWriteDir,
                       const std::vector<std::string>* pReadDirs) {
    m_server.SetSettings(pWritesEnabled, pWriteDir, pReadDirs);

    // No SO_REUSEADDR: a second server on the same port must fail to bind. IP_PKTINFO tells the
    // local address each request arrived at, and sets it as the source of the replies.
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool bBound = nFd >= 0;
    if (bBound) {
        const int nOn = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(m_nPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        bBound = ::setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn) == 0 &&
                 ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    if (!bBound) {
        m_nBindError = errno;
        if (nFd >= 0)
            ::close(nFd);
        m_server.ShowBox("Unable to Bind socket. Is Halvex already open? \n" +
                         BindFailureCause(m_nBindError, m_nPort));
        return false;
    }
    // As root the system's ceiling on the buffer size does not apply.
    if (::setsockopt(nFd, SOL_SOCKET, SO_RCVBUFFORCE, &RECEIVE_BUFFER_BYTES,
                     sizeof RECEIVE_BUFFER_BYTES) != 0)
        ::setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    sockaddr_in bound{};
    socklen_t nBoundLength = sizeof bound;
    ::getsockname(nFd, reinterpret_cast<sockaddr*>(&bound), &nBoundLength);
    m_nLocalPort = ntohs(bound.sin_port);
    m_nFd = nFd;

    m_pNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReceive(); });

    g_pTftpSocket = this;
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(TIMER_PERIOD_MS);
    connect(m_pTimer, &QTimer::timeout, this, [] {
        if (g_pTftpSocket)
            g_pTftpSocket->OnTimerTick();
    });
    m_pTimer->start();
    return true;
}

int TftpSocket::ReceiveBufferBytes() const {
    int nBytes = 0;
    socklen_t nLength = sizeof nBytes;
    if (m_nFd < 0 || ::getsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &nBytes, &nLength) != 0)
        return 0;
    return nBytes;
}

void TftpSocket::OnTimerTick() {
    ++m_nSendHold;
    m_server.OnTimerTick();
    --m_nSendHold;
    FlushSends();
}

void TftpSocket::OnReceive() {
    // A message box of the window runs a nested event loop while the batch below is in use.
    if (m_nReceiveDepth > 0) {
        ReceiveOne();
        return;
    }
    ++m_nReceiveDepth;
    ++m_nSendHold;
    Batch& batch = *m_pBatch;
    for (int nRound = 0; nRound < MAX_BATCHES_PER_NOTIFICATION && m_nFd >= 0; ++nRound) {
        for (int i = 0; i < RECEIVE_BATCH; ++i)
            PrepareReceive(batch.receiveHeaders[i], batch.receiveIo[i], batch.receive[i]);
        const int nCount = ::recvmmsg(m_nFd, batch.receiveHeaders, RECEIVE_BATCH,
                                      MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (nCount <= 0) {
            if (nCount < 0 && errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < nCount; ++i) {
            ReceiveSlot& slot = batch.receive[i];
            TftpPeer from;
            if (Inspect(batch.receiveHeaders[i].msg_hdr, slot.source,
                        batch.receiveHeaders[i].msg_len, from))
                m_server.HandleDatagram(slot.buffer, batch.receiveHeaders[i].msg_len, from);
        }
        FlushSends();
    }
    --m_nSendHold;
    --m_nReceiveDepth;
    FlushSends();
}

void TftpSocket::ReceiveOne() {
    ReceiveSlot& slot = m_pBatch->single;
    mmsghdr header;
    iovec io;
    PrepareReceive(header, io, slot);
    ssize_t nLength;
    do {
        nLength = ::recvmsg(m_nFd, &header.msg_hdr, MSG_DONTWAIT | MSG_TRUNC);
    } while (nLength < 0 && errno == EINTR);
    TftpPeer from;
    if (nLength > 0 && Inspect(header.msg_hdr, slot.source, static_cast<size_t>(nLength), from))
        m_server.HandleDatagram(slot.buffer, static_cast<size_t>(nLength), from);
    FlushSends();
}

void TftpSocket::SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) {
    if (m_nFd < 0 || packet.size() > TFTP_MAX_LONG_DATAGRAM)
        return;
    Batch& batch = *m_pBatch;
    if (batch.nSend == SEND_BATCH || batch.nSendBytes + packet.size() > SEND_BYTES)
        FlushSends();
    const int i = batch.nSend++;
    SendSlot& slot = batch.send[i];
    uint8_t* pData = batch.sendBytes + batch.nSendBytes;
    batch.nSendBytes += packet.size();
    std::memcpy(pData, packet.data(), packet.size());
    slot.target = {};
    slot.target.sin_family = AF_INET;
    slot.target.sin_port = htons(peer.nPort);
    slot.target.sin_addr.s_addr = htonl(peer.nAddress);
    batch.sendIo[i] = {pData, packet.size()};
    msghdr& message = batch.sendHeaders[i].msg_hdr;
    message = {};
    message.msg_name = &slot.target;
    message.msg_namelen = sizeof slot.target;
    message.msg_iov = &batch.sendIo[i];
    message.msg_iovlen = 1;
    if (peer.nLocalAddress != 0) {
        std::memset(slot.control.bytes, 0, CONTROL_SIZE);
        message.msg_control = slot.control.bytes;
        message.msg_controllen = CONTROL_SIZE;
        cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
        pHeader->cmsg_level = IPPROTO_IP;
        pHeader->cmsg_type = IP_PKTINFO;
        pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(peer.nLocalAddress);
        std::memcpy(CMSG_DATA(pHeader), &info, sizeof info);
    }
    if (m_nSendHold == 0)
        FlushSends();
}

void TftpSocket::FlushSends() {
    Batch& batch = *m_pBatch;
    // Results are not checked beyond skipping a datagram that cannot be sent; retransmission
    // covers a lost one.
    for (int i = 0; i < batch.nSend;) {
        const int nSent = ::sendmmsg(m_nFd, batch.sendHeaders + i,
                                     static_cast<unsigned>(batch.nSend - i), MSG_DONTWAIT);
        if (nSent < 0 && errno == EINTR)
            continue;
        i += nSent > 0 ? nSent : 1;
    }
    batch.nSend = 0;
    batch.nSendBytes = 0;
}
