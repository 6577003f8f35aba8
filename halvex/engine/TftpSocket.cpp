#include "TftpSocket.h"

#include "ListenReport.h"
#include "PrivilegedPort.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TftpSocket* g_pTftpSocket = nullptr;

namespace {

// Room for a burst of requests while the server is busy: the default buffer holds a few hundred
// small datagrams, and the rest of a burst would be lost.
constexpr int RECEIVE_BUFFER_BYTES = 8 << 20;

} // namespace

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_pWorker(std::make_unique<ServerWorker>()) {}

TftpSocket::~TftpSocket() {
    Stop();
    if (g_pTftpSocket == this)
        g_pTftpSocket = nullptr;
    m_pWorker.reset();
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool TftpSocket::Start(const ServerSettings& settings) {
    TftpServer& server = m_pWorker->Server();
    server.SetSettings(settings);
    server.SetTransferPorts(settings.bSinglePort ? nullptr : &m_pWorker->Io());
    // No SO_REUSEADDR: a second server on the same port must fail to bind. IP_PKTINFO (or
    // IP_RECVDSTADDR) tells the local address each request arrived at, which becomes the source of
    // the replies.
    int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool bBound = nFd >= 0;
    if (bBound) {
        const int nOn = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(m_nPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
#if defined(IP_PKTINFO)
        const int nOption = IP_PKTINFO;
#else
        const int nOption = IP_RECVDSTADDR;
#endif
        bBound = ::setsockopt(nFd, IPPROTO_IP, nOption, &nOn, sizeof nOn) == 0 &&
                 ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    if (!bBound) {
        m_nBindError = errno;
        if (nFd >= 0)
            ::close(nFd);
        // A port this user may not bind: a helper that may, if the program has one.
        nFd = m_nBindError == EACCES ? BindPrivileged(m_nPort) : -1;
        bBound = nFd >= 0;
        if (!bBound && m_nBindError == EACCES)
            m_nBindError = errno;
    }
    if (!bBound) {
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox("Unable to Bind socket. Is Halvex already open? \n" +
                                         BindFailureCause(m_nBindError, m_nPort));
        return false;
    }
    // As root the system's ceiling on the buffer size does not apply.
#if defined(SO_RCVBUFFORCE)
    if (::setsockopt(nFd, SOL_SOCKET, SO_RCVBUFFORCE, &RECEIVE_BUFFER_BYTES,
                     sizeof RECEIVE_BUFFER_BYTES) != 0)
#endif
        ::setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    sockaddr_in bound{};
    socklen_t nBoundLength = sizeof bound;
    ::getsockname(nFd, reinterpret_cast<sockaddr*>(&bound), &nBoundLength);
    m_nLocalPort = ntohs(bound.sin_port);
    m_nFd = nFd;
    m_pWorker->Attach(nFd);

    EngineOutbox& outbox = m_pWorker->Outbox();
    if (outbox.WakeDescriptor() >= 0) {
        m_pWakeNotifier = new QSocketNotifier(outbox.WakeDescriptor(), QSocketNotifier::Read, this);
        connect(m_pWakeNotifier, &QSocketNotifier::activated, this, [this] { DrainReports(); });
    } else {
        m_pDrainTimer = new QTimer(this);
        m_pDrainTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(
            EngineOutbox::PUBLISH_PERIOD));
        connect(m_pDrainTimer, &QTimer::timeout, this, [this] { DrainReports(); });
        m_pDrainTimer->start();
    }
    g_pTftpSocket = this;
    m_pWorker->Start();
    return true;
}

void TftpSocket::Stop() {
    m_pWorker->Stop();
}

void TftpSocket::ShutDown() {
    m_pWorker->ShutDown();
}

void TftpSocket::Post(std::function<void(TftpServer&)> command) {
    m_pWorker->Post(std::move(command));
}

void TftpSocket::ApplySettings(TftpServer& server, const ServerSettings& served) {
    ServerSettings settings = server.Settings();
    settings.readDirs = served.readDirs;
    settings.strWriteDir = served.strWriteDir;
    settings.bEnableWrite = served.bEnableWrite;
    server.SetSettings(settings);
}

void TftpSocket::UpdateSettings(const ServerSettings& settings) {
    Post([settings](TftpServer& server) { ApplySettings(server, settings); });
}

void TftpSocket::SetLimits(const TransferLimits& limits) {
    Post([limits](TftpServer& server) { server.SetLimits(limits); });
}

void TftpSocket::SetNegotiateOptions(bool bNegotiate) {
    Post([bNegotiate](TftpServer& server) { server.SetNegotiateOptions(bNegotiate); });
}

void TftpSocket::ReportSettings() {
    Post([](TftpServer& server) { server.ReportSettings(); });
}

void TftpSocket::DrainReports() {
    if (m_pWorker->Outbox().Drain(g_pStatusWnd, m_pObserver, m_bLatestStepOnly))
        emit ReportsDrained();
}

int TftpSocket::ReceiveBufferBytes() const {
    int nBytes = 0;
    socklen_t nLength = sizeof nBytes;
    if (m_nFd < 0 || ::getsockopt(m_nFd, SOL_SOCKET, SO_RCVBUF, &nBytes, &nLength) != 0)
        return 0;
    return nBytes;
}
