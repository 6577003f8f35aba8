#include "bootcheckrunner.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>

namespace lumvard {

namespace {

class SocketSender final : public IProbeSender {
public:
    explicit SocketSender(QUdpSocket& socket) : m_socket(socket) {}
    void SendTo(std::uint32_t addr, std::uint16_t port,
                std::span<const std::uint8_t> bytes) override {
        m_socket.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qint64>(bytes.size()),
                               QHostAddress(qFromBigEndian(addr)), port);
    }

private:
    QUdpSocket& m_socket;
};

} // namespace

// The socket may be the one whose signal is being handled when the job ends: it goes later, and
// at the latest with the runner.
struct BootCheckRunner::Job {
    explicit Job(QObject* owner) : socket(new QUdpSocket(owner)) {}
    QUdpSocket* socket;
    SocketSender sender{*socket};
    std::unique_ptr<BootProbe> probe;
    ~Job() {
        socket->disconnect();
        socket->close();
        socket->deleteLater();
    }
};

BootCheckRunner::BootCheckRunner(Options options, QObject* parent)
    : QObject(parent), m_options(options) {
    m_timer.setInterval(m_options.tickMs);
    connect(&m_timer, &QTimer::timeout, this, &BootCheckRunner::OnTick);
}

void BootCheckRunner::SetOptions(const Options& options) {
    m_options = options;
    m_timer.setInterval(m_options.tickMs);
}

BootCheckRunner::~BootCheckRunner() {
    CancelAll();
}

bool BootCheckRunner::IsChecking(const void* key) const {
    return m_running.count(key) != 0 ||
           std::any_of(m_waiting.begin(), m_waiting.end(),
                       [key](const auto& waiting) { return waiting.first == key; });
}

bool BootCheckRunner::Check(const void* key, const BootPlan& plan) {
    if (IsChecking(key))
        return false;
    if (plan.answer) {
        if (m_onFinished)
            m_onFinished(key, *plan.answer);
        if (Pending() == 0)
            emit Idle();
        return true;
    }
    m_waiting.emplace_back(key, plan);
    StartWaiting();
    return true;
}

void BootCheckRunner::StartWaiting() {
    while (m_running.size() < m_options.maxAtOnce && !m_waiting.empty()) {
        auto [key, plan] = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto job = std::make_unique<Job>(this);
        const QHostAddress source = plan.sourceAddress == 0
                                        ? QHostAddress(QHostAddress::AnyIPv4)
                                        : QHostAddress(qFromBigEndian(plan.sourceAddress));
        if (!job->socket->bind(source, 0)) {
            BootCheckResult failed = plan.request;
            failed.state = BootCheckState::Failed;
            failed.reason = "no socket on " + source.toString().toStdString() + ": " +
                            job->socket->errorString().toStdString();
            if (m_onFinished)
                m_onFinished(key, failed);
            continue;
        }
        job->probe = std::make_unique<BootProbe>(job->sender, plan.request, m_options.serverPort);
        Job* raw = job.get();
        const void* jobKey = key;
        connect(raw->socket, &QUdpSocket::readyRead, this, [this, raw, jobKey] {
            while (raw->socket->hasPendingDatagrams() && !raw->probe->IsDone()) {
                const QNetworkDatagram datagram = raw->socket->receiveDatagram(2048);
                const QByteArray data = datagram.data();
                raw->probe->OnDatagram(
                    qToBigEndian(datagram.senderAddress().toIPv4Address()),
                    static_cast<std::uint16_t>(datagram.senderPort()),
                    std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                              static_cast<std::size_t>(data.size())));
            }
            if (raw->probe->IsDone())
                Finish(jobKey);
        });
        m_running.emplace(key, std::move(job));
        raw->probe->Start();
    }
    if (!m_running.empty() && !m_timer.isActive())
        m_timer.start();
    if (Pending() == 0) {
        m_timer.stop();
        emit Idle();
    }
}

void BootCheckRunner::OnTick() {
    std::vector<const void*> done;
    for (auto& [key, job] : m_running) {
        job->probe->OnTick();
        if (job->probe->IsDone())
            done.push_back(key);
    }
    for (const void* key : done)
        Finish(key);
}

void BootCheckRunner::Finish(const void* key) {
    const auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    // Closing the socket at once turns away whatever else the server sends.
    const BootCheckResult result = it->second->probe->Result();
    m_running.erase(it);
    if (m_onFinished)
        m_onFinished(key, result);
    StartWaiting();
}

void BootCheckRunner::CancelAll() {
    m_waiting.clear();
    m_running.clear();
    m_timer.stop();
}

} // namespace lumvard
