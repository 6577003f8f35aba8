#include "TftpSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

TftpSocket* g_pTftpSocket = nullptr;

TftpSocket::TftpSocket(quint16 nPort, QObject* pParent)
    : QObject(pParent), m_nPort(nPort), m_pWorker(std::make_unique<ServerWorker>()) {}

TftpSocket::~TftpSocket() {
    Stop();
    if (g_pTftpSocket == this)
        g_pTftpSocket = nullptr;
    m_pWorker.reset();
}

bool TftpSocket::Bind(const ServerSettings& settings) {
    if (!m_listen.Open(m_nPort, settings.listenAddresses)) {
        m_nBindError = m_listen.Error();
        if (g_pStatusWnd)
            g_pStatusWnd->ShowMessageBox("Unable to Bind socket. Is Halvex already open? \n" +
                                         m_listen.FailureCause());
        return false;
    }
    m_nLocalPort = m_listen.Port();
    m_pWorker->Attach(m_listen);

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
    return true;
}

bool TftpSocket::Start(const ServerSettings& settings) {
    if (m_pWorker->Running())
        return true;
    // After Stop the sockets are still bound: the port stays the server's.
    if (m_listen.Empty() && !Bind(settings))
        return false;
    m_served = settings;
    TftpServer& server = m_pWorker->Server();
    server.SetSettings(settings);
    server.SetTransferPorts(settings.bSinglePort ? nullptr : &m_pWorker->Io());
    g_pTftpSocket = this;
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
    next.bSinglePort = m_served.bSinglePort;
    next.listenAddresses = m_served.listenAddresses;
    m_served = next;
    Post([next = std::move(next)](TftpServer& server) { server.SetSettings(next); });
}

void TftpSocket::ReportSettings() {
    Post([](TftpServer& server) { server.ReportSettings(); });
}

void TftpSocket::DrainReports() {
    if (m_pWorker->Outbox().Drain(g_pStatusWnd, m_pObserver, m_bLatestStepOnly))
        emit ReportsDrained();
}
