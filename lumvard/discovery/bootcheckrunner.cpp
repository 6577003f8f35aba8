/*
 * Schedules boot probes on the Qt event loop. Check either reports a plan's known answer at once
 * or queues the plan. StartWaiting moves queued plans into m_running within the overall and
 * per-server limits, and StartOne gives each one a UDP socket bound to the plan's source address.
 * Datagrams and the shared timer's ticks feed each probe; once a probe is done, Finish reports
 * through the handler, moves the job to m_lingering and starts the next waiting check. A lingering
 * job keeps its socket for LINGER_TICKS ticks.
 */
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
    std::uint32_t server = 0;
    int lingerTicks = 0;
    std::unique_ptr<BootProbe> probe;
    // Disconnecting first keeps the readyRead lambda, which holds a raw pointer to this job, from
    // running once the job is gone.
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

// Lingering jobs are not looked at, so a finished check's key can be checked again at once.
bool BootCheckRunner::IsChecking(const void* key) const {
    return m_running.count(key) != 0 ||
           std::any_of(m_waiting.begin(), m_waiting.end(),
                       [key](const auto& waiting) { return waiting.first == key; });
}

bool BootCheckRunner::Check(const void* key, const BootPlan& plan) {
    if (IsChecking(key))
        return false;
    // A known answer never reaches the queue or a socket; Idle is emitted only if nothing else is
    // waiting or running.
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

std::size_t BootCheckRunner::RunningFor(std::uint32_t server) const {
    return static_cast<std::size_t>(
        std::count_if(m_running.begin(), m_running.end(),
                      [server](const auto& running) { return running.second->server == server; }));
}

void BootCheckRunner::StartWaiting() {
    // The first waiting check whose server has room goes next; the others keep their order.
    const std::size_t perServer = std::max<std::size_t>(1, m_options.maxPerServer);
    // With maxPerServer 4, and six checks queued for server A ahead of one for B, four A checks
    // start, the fifth and sixth are passed over and B starts; the two A checks keep their place
    // at the front.
    while (m_running.size() < m_options.maxAtOnce) {
        const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& w) {
            return RunningFor(w.second.request.server) < perServer;
        });
        if (it == m_waiting.end())
            break;
        auto [key, plan] = std::move(*it);
        m_waiting.erase(it);
        // A bind failure is reported through the handler inside StartOne and its job dropped, so
        // the loop just tries the next waiting plan.
        StartOne(key, plan);
    }
    if ((!m_running.empty() || !m_lingering.empty()) && !m_timer.isActive())
        m_timer.start();
    if (Pending() == 0 && m_lingering.empty())
        m_timer.stop();
    if (Pending() == 0)
        emit Idle();
}

bool BootCheckRunner::StartOne(const void* key, const BootPlan& plan) {
    auto job = std::make_unique<Job>(this);
    job->server = plan.request.server;
    // A source of 0 binds to any IPv4 address and leaves the way out to the routing; port 0 lets
    // the system pick a free port.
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
        return false;
    }
    job->probe = std::make_unique<BootProbe>(job->sender, plan.request, m_options.serverPort);
    Job* raw = job.get();
    connect(raw->socket, &QUdpSocket::readyRead, this, [this, raw, key] {
        // Read on after the result: a late answer still gets its stop packet.
        while (raw->socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = raw->socket->receiveDatagram(2048);
            const QByteArray data = datagram.data();
            raw->probe->OnDatagram(
                qToBigEndian(datagram.senderAddress().toIPv4Address()),
                static_cast<std::uint16_t>(datagram.senderPort()),
                std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                          static_cast<std::size_t>(data.size())));
        }
        // The key must still map to this very job: one that already finished and lingers, or a key
        // reused by a newer check, must not be finished again.
        if (raw->probe->IsDone() && m_running.count(key) && m_running.at(key).get() == raw)
            Finish(key);
    });
    m_running.emplace(key, std::move(job));
    raw->probe->Start();
    return true;
}

void BootCheckRunner::OnTick() {
    for (auto it = m_lingering.begin(); it != m_lingering.end();)
        it = --(*it)->lingerTicks <= 0 ? m_lingering.erase(it) : std::next(it);
    if (m_running.empty() && m_lingering.empty())
        m_timer.stop();
    // Keys are gathered first because Finish erases from m_running, which would break this loop's
    // iteration.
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
    // The socket stays open a little longer: an answer to a repeated request, or one that came
    // late, opened a transfer on the server too, and only a stop packet ends it at once.
    const BootCheckResult result = it->second->probe->Result();
    it->second->lingerTicks = LINGER_TICKS;
    m_lingering.push_back(std::move(it->second));
    m_running.erase(it);
    // The handler runs after the job has left m_running, so it may check the same key again from
    // inside the call.
    if (m_onFinished)
        m_onFinished(key, result);
    StartWaiting();
}

void BootCheckRunner::CancelAll() {
    // Destroying the jobs closes their sockets; nothing reaches the handler and Idle is not
    // emitted.
    m_waiting.clear();
    m_running.clear();
    m_lingering.clear();
    m_timer.stop();
}

} // namespace lumvard
