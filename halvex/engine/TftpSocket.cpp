#include "TftpSocket.h"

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
// Datagrams handled per readiness notification, so the timer and the rest of the event loop get
// their turn under a flood.
constexpr int MAX_DATAGRAMS_PER_NOTIFICATION = 256;

} // namespace

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_server(*this) {}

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
        if (nFd >= 0)
            ::close(nFd);
        m_server.ShowBox("Unable to Bind socket. Is Halvex already open? ");
        return false;
    }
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

void TftpSocket::OnTimerTick() {
    m_server.OnTimerTick();
}

void TftpSocket::OnReceive() {
    for (int i = 0; i < MAX_DATAGRAMS_PER_NOTIFICATION && m_nFd >= 0; ++i) {
        sockaddr_in source{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec io{m_receiveBuffer.data(), TFTP_MAX_DATAGRAM};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_TRUNC reports a datagram's full length, so one over 1024 bytes is dropped whole.
        const ssize_t nLength = ::recvmsg(m_nFd, &message, MSG_TRUNC);
        if (nLength < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (nLength == 0 || nLength > static_cast<ssize_t>(TFTP_MAX_DATAGRAM) ||
            (message.msg_flags & MSG_TRUNC) || source.sin_family != AF_INET)
            continue;

        TftpPeer from;
        from.nAddress = ntohl(source.sin_addr.s_addr);
        from.nPort = ntohs(source.sin_port);
        for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader;
             pHeader = CMSG_NXTHDR(&message, pHeader)) {
            if (pHeader->cmsg_level == IPPROTO_IP && pHeader->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(pHeader), sizeof info);
                from.nLocalAddress = ntohl(info.ipi_addr.s_addr);
            }
        }
        m_server.HandleDatagram(m_receiveBuffer, static_cast<size_t>(nLength), from);
    }
}

void TftpSocket::SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) {
    if (m_nFd < 0)
        return;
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
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (peer.nLocalAddress != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
        pHeader->cmsg_level = IPPROTO_IP;
        pHeader->cmsg_type = IP_PKTINFO;
        pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(peer.nLocalAddress);
        std::memcpy(CMSG_DATA(pHeader), &info, sizeof info);
    }
    while (::sendmsg(m_nFd, &message, MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}
