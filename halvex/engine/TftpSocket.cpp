/*
 * Binds the listen sockets once and runs the server on a worker thread. Bind opens the sockets,
 * attaches them to the worker, and chooses how reports are drained: a socket notifier on the
 * outbox's wake descriptor, or a timer at PUBLISH_PERIOD when there is none. Start passes settings
 * and transfer ports to the worker's server, sweeps leftover uploads on the first start only, and
 * starts the thread. Later changes travel as copies through Post. m_served records, on the owner's
 * thread, what was last handed over.
 */
#include "TftpSocket.h"

#include "UploadSweep.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstring>

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_pWorker(std::make_unique<ServerWorker>()) {}

TftpSocket::~TftpSocket() {
    // The worker is stopped before it is destroyed. The explicit reset also destroys it before
    // m_listen, which it borrows.
    Stop();
    m_pWorker.reset();
}

bool TftpSocket::Bind(const ServerSettings& settings) {
    if (!m_listen.Open(m_nPort, settings.listenAddresses)) {
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox("Unable to Bind socket. Is Halvex already open? \n" +
                                         m_listen.FailureCause());
        return false;
    }
    if (!m_pWorker->Attach(m_listen)) {
        // Requests would come to a server that never hears them.
        const int nError = errno;
        // Closing leaves the object unbound, so a later Start tries to bind again.
        m_listen.Close();
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox(std::string("Unable to wait for requests: ") +
                                         std::strerror(nError));
        return false;
    }
    // The port actually bound, which the system chooses when 0 was asked for.
    m_nLocalPort = m_listen.Port();

    EngineOutbox& outbox = m_pWorker->Outbox();
    // A negative descriptor means there is nothing to wait on, so the outbox is polled by a timer
    // instead.
    if (outbox.WakeDescriptor() >= 0) {
        m_pWakeNotifier = new QSocketNotifier(outbox.WakeDescriptor(), QSocketNotifier::Read, this);
        connect(m_pWakeNotifier, &QSocketNotifier::activated, this, [this] { DrainReports(); });
    } else {
        m_pDrainTimer = new QTimer(this);
        m_pDrainTimer->setInterval(
            std::chrono::duration_cast<std::chrono::milliseconds>(EngineOutbox::PUBLISH_PERIOD));
        connect(m_pDrainTimer, &QTimer::timeout, this, [this] { DrainReports(); });
        m_pDrainTimer->start();
    }
    return true;
}

bool TftpSocket::Start(const ServerSettings& settings) {
    // A running server ignores the settings passed here and reports success.
    if (m_pWorker->Running())
        return true;
    // After Stop the sockets are still bound: the port stays the server's.
    const bool bFirstStart = m_listen.Empty();
    if (bFirstStart && !Bind(settings))
        return false;
    m_served = settings;
    TftpServer& server = m_pWorker->Server();
    server.SetSettings(settings);
    // For a single port no ports object is given, so every transfer answers from the listen port.
    server.SetTransferPorts(settings.bSinglePort ? nullptr : &m_pWorker->Io());
    // Only a server that serves the write folder may take what is left in it for its own.
    if (bFirstStart)
        SweepUploads(server);
    m_pWorker->Start();
    return true;
}

void TftpSocket::Stop() {
    m_pWorker->Stop();
}

void TftpSocket::Post(std::function<void(TftpServer&)> command) {
    m_pWorker->Post(std::move(command));
}

void TftpSocket::ApplySettings(const ServerSettings& settings) {
    ServerSettings next = settings;
    // Start-only fields keep the values the running server was started with.
    next.bSinglePort = m_served.bSinglePort;
    next.listenAddresses = m_served.listenAddresses;
    // A new write folder is swept of the leftovers of a killed server.
    const bool bNewWriteDir = next.strWriteDir != m_served.strWriteDir;
    // The owner's copy changes at once; the server takes its own copy only when the posted command
    // runs.
    m_served = next;
    Post([next = std::move(next), bNewWriteDir](TftpServer& server) {
        server.SetSettings(next);
        if (bNewWriteDir)
            SweepUploads(server);
    });
}

void TftpSocket::SweepUploads(TftpServer& server) {
    if (const std::optional<std::string> strText =
            SweepLeftoverUploads(server.Settings().strWriteDir))
        server.ShowStatus(*strText);
}

void TftpSocket::ReportSettings() {
    Post([](TftpServer& server) { server.ReportSettings(); });
}

void TftpSocket::DrainReports() {
    // ReportsDrained is emitted only when Drain returns true.
    if (m_pWorker->Outbox().Drain(g_pStatusWnd, m_pObserver, m_bLatestStepOnly))
        emit ReportsDrained();
}
