#include "TftpSocket.h"

#include "UploadSweep.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstring>

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_pWorker(std::make_unique<ServerWorker>()) {}

TftpSocket::~TftpSocket() {
    Stop();
    m_pWorker.reset();
}

bool TftpSocket::Start(const ServerSettings& settings) {
    TftpServer& server = m_pWorker->Server();
    server.SetSettings(settings);
    server.SetTransferPorts(settings.bSinglePort ? nullptr : &m_pWorker->Io());
    if (!m_listen.Open(m_nPort, settings.listenAddresses)) {
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox("Unable to Bind socket. Is Halvex already open? \n" +
                                         m_listen.FailureCause());
        return false;
    }
    if (!m_pWorker->Attach(m_listen)) {
        // Requests would come to a server that never hears them.
        const int nError = errno;
        m_listen.Close();
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox(std::string("Unable to wait for requests: ") +
                                         std::strerror(nError));
        return false;
    }
    m_nLocalPort = m_listen.Port();
    // Only a server that serves the write folder may take what is left in it for its own.
    Post([](TftpServer& server) { SweepUploads(server); });

    EngineOutbox& outbox = m_pWorker->Outbox();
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
    const bool bNewWriteDir = settings.strWriteDir != served.strWriteDir;
    settings.readDirs = served.readDirs;
    settings.strWriteDir = served.strWriteDir;
    settings.bEnableWrite = served.bEnableWrite;
    server.SetSettings(settings);
    if (bNewWriteDir)
        SweepUploads(server);
}

void TftpSocket::SweepUploads(TftpServer& server) {
    if (const std::optional<std::string> strText =
            SweepLeftoverUploads(server.Settings().strWriteDir))
        server.ShowStatus(*strText);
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
