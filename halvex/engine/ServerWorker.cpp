#include "ServerWorker.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

// The longest the server's thread waits for datagrams: it then hands over its reports.
constexpr Millis RECEIVE_WAIT_MS = 50;

Millis NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

ServerWorker::ServerWorker() : m_server(m_io) {}

ServerWorker::~ServerWorker() {
    Stop();
}

bool ServerWorker::Attach(ListenSockets& listen) {
    const bool bAttached = m_io.Attach(listen.Fds());
    const int nError = errno;
    // From here on the transfer table reports to the outbox, also after the thread ends: the
    // owner drains what its last command reported.
    m_server.SetStatusSink(&m_outbox);
    m_server.SetObserver(&m_outbox);
    errno = nError;
    return bAttached;
}

void ServerWorker::Start() {
    if (m_thread.joinable())
        return;
    m_bStopping.store(false);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_thread = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ServerWorker::Stop() {
    if (!m_thread.joinable())
        return;
    // The thread sees it within RECEIVE_WAIT_MS. The sockets stay open and readable, so that the
    // same sockets serve again after the next Start.
    m_bStopping.store(true);
    m_thread.join();
}

void ServerWorker::Run() {
    Millis now = NowMs();
    m_server.Advance(now);
    int nLastCount = 0;
    while (!m_bStopping.load(std::memory_order_relaxed)) {
        // The clock is read once a round, after the wait: a round takes microseconds, and every
        // deadline is in milliseconds.
        const Millis nWait = std::clamp<Millis>(m_server.NextDeadline() - now, 0, RECEIVE_WAIT_MS);
        // One transfer in lock step has one datagram at a time; more transfers, a burst of
        // requests or a window of blocks are taken in batches.
        const int nCount = m_io.Receive(static_cast<int>(nWait),
                                        m_server.ActiveTransfers() <= 1 && nLastCount <= 1, now);
        if (m_bStopping.load(std::memory_order_relaxed))
            break;
        const Clock::time_point roundStart = Clock::now();
        now = std::chrono::duration_cast<std::chrono::milliseconds>(roundStart.time_since_epoch())
                  .count();
        m_outbox.NewRound();
        // Settings the owner changed before a request was sent apply to that request.
        RunCommands();
        m_server.Advance(now);
        for (int i = 0; i < nCount; ++i) {
            std::span<uint8_t> buffer;
            size_t nLength = 0;
            TftpPeer from;
            if (m_io.Datagram(i, buffer, nLength, from))
                m_server.HandleDatagram(buffer, nLength, from);
        }
        nLastCount = nCount;
        m_io.Flush();
        m_server.Advance(now);
        m_io.Flush();
        m_outbox.Publish(roundStart);
    }
    // The last command: what the owner posted before it asked to stop, then every running
    // transfer's peer is told and each transfer's end is reported like any other.
    RunCommands();
    m_server.ShutDown();
    m_io.Flush();
    m_outbox.Publish(Clock::now(), true);
}

void ServerWorker::RunCommands() {
    if (!m_bCommands.load(std::memory_order_acquire))
        return;
    std::vector<Command> commands;
    {
        std::lock_guard lock(m_commandMutex);
        commands.swap(m_commands);
        m_bCommands.store(false, std::memory_order_relaxed);
    }
    for (auto& command : commands)
        command(m_server);
    m_io.Flush();
}

void ServerWorker::Post(Command command) {
    if (!m_thread.joinable()) {
        // The table is the caller's: what the command reports is handed over at once.
        command(m_server);
        m_outbox.Publish(Clock::now(), true);
        return;
    }
    std::lock_guard lock(m_commandMutex);
    m_commands.push_back(std::move(command));
    m_bCommands.store(true, std::memory_order_release);
}
