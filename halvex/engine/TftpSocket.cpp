#include "TftpSocket.h"

#include "DatagramIo.h"
#include "ListenReport.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

TftpSocket* g_pTftpSocket = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// The longest the server's thread waits for datagrams: it then hands over its reports.
constexpr Millis RECEIVE_WAIT_MS = 50;

Millis NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_pIo(std::make_unique<DatagramIo>()), m_server(*m_pIo) {}

TftpSocket::~TftpSocket() {
    Stop();
    if (g_pTftpSocket == this)
        g_pTftpSocket = nullptr;
}

bool TftpSocket::Start(const ServerSettings& settings) {
    ApplySettings(settings);
    m_server.SetTransferPorts(settings.bSinglePort ? nullptr : m_pIo.get());

    if (!m_listen.Open(m_nPort, settings.listenAddresses)) {
        m_nBindError = m_listen.Error();
        m_server.ShowBox("Unable to Bind socket. Is Halvex already open? \n" +
                         m_listen.FailureCause());
        return false;
    }
    m_nLocalPort = m_listen.Port();
    m_pIo->Attach(m_listen.Fds());

    // From here on the transfer table reports to the outbox, on the server's thread.
    m_server.SetStatusSink(&m_outbox);
    m_server.SetObserver(&m_outbox);
    if (m_outbox.WakeDescriptor() >= 0) {
        m_pWakeNotifier = new QSocketNotifier(m_outbox.WakeDescriptor(), QSocketNotifier::Read, this);
        connect(m_pWakeNotifier, &QSocketNotifier::activated, this, [this] { DrainReports(); });
    } else {
        m_pDrainTimer = new QTimer(this);
        m_pDrainTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(
            EngineOutbox::PUBLISH_PERIOD));
        connect(m_pDrainTimer, &QTimer::timeout, this, [this] { DrainReports(); });
        m_pDrainTimer->start();
    }
    g_pTftpSocket = this;
    // Signals are the owner's to handle: the server's thread starts with all of them blocked.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_thread = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

void TftpSocket::Stop() {
    if (!m_thread.joinable())
        return;
    m_bStopping.store(true);
    // Wakes the receive call at once (it returns an empty datagram from now on).
    m_listen.ShutdownReads();
    m_thread.join();
    m_server.SetStatusSink(nullptr);
    m_server.SetObserver(nullptr);
}

void TftpSocket::ShutDown() {
    Stop();
    // The server's thread has ended, so no request can start a transfer after this, and the
    // table is this thread's alone. The socket still sends.
    m_server.ShutDown();
    if (IsBound())
        m_pIo->Flush();
}

void TftpSocket::Run() {
    m_server.Advance(NowMs());
    int nLastCount = 0;
    while (!m_bStopping.load(std::memory_order_relaxed)) {
        const Millis nWait =
            std::clamp<Millis>(m_server.NextDeadline() - NowMs(), 0, RECEIVE_WAIT_MS);
        // One transfer in lock step has one datagram at a time; more transfers, a burst of
        // requests or a window of blocks are taken in batches.
        const int nCount = m_pIo->Receive(static_cast<int>(nWait),
                                          m_server.ActiveTransfers() <= 1 && nLastCount <= 1);
        if (m_bStopping.load(std::memory_order_relaxed))
            break;
        // Settings the owner changed before a request was sent apply to that request.
        RunCommands();
        m_server.Advance(NowMs());
        for (int i = 0; i < nCount; ++i) {
            std::span<uint8_t> buffer;
            size_t nLength = 0;
            TftpPeer from;
            if (m_pIo->Datagram(i, buffer, nLength, from))
                m_server.HandleDatagram(buffer, nLength, from);
        }
        nLastCount = nCount;
        m_pIo->Flush();
        m_server.Advance(NowMs());
        m_pIo->Flush();
        m_outbox.Publish(Clock::now());
    }
    RunCommands();
    m_outbox.Publish(Clock::now(), true);
}

void TftpSocket::RunCommands() {
    if (!m_bCommands.load(std::memory_order_acquire))
        return;
    std::vector<std::function<void(TftpServer&)>> commands;
    {
        std::lock_guard lock(m_commandMutex);
        commands.swap(m_commands);
        m_bCommands.store(false, std::memory_order_relaxed);
    }
    for (auto& command : commands)
        command(m_server);
    m_pIo->Flush();
}

void TftpSocket::Post(std::function<void(TftpServer&)> command) {
    if (!m_thread.joinable() || m_bStopping.load()) {
        command(m_server);
        return;
    }
    std::lock_guard lock(m_commandMutex);
    m_commands.push_back(std::move(command));
    m_bCommands.store(true, std::memory_order_release);
}

void TftpSocket::ApplySettings(const ServerSettings& served) {
    ServerSettings settings = m_server.Settings();
    settings.readDirs = served.readDirs;
    settings.strWriteDir = served.strWriteDir;
    settings.bEnableWrite = served.bEnableWrite;
    m_server.SetSettings(settings);
}

void TftpSocket::UpdateSettings(const ServerSettings& settings) {
    Post([this, settings](TftpServer&) { ApplySettings(settings); });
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
    if (m_outbox.Drain(g_pStatusWnd, m_pObserver, m_bLatestStepOnly))
        emit ReportsDrained();
}
