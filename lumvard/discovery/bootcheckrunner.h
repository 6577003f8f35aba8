#pragma once

// Runs boot-file checks side by side on the event loop: one small socket per check, bound to the
// adapter the unit answered on, each check over within about three seconds. A bounded number run
// at once, and only a few against one server: a server limits the transfers of one client, and
// one that makes room by dropping the oldest would be left with transfers nobody stopped. The
// rest wait their turn, so checking a thousand units never runs out of sockets.

#include "bootplan.h"
#include "bootprobe.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace lumvard {

class BootCheckRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::uint16_t serverPort = 69;
        std::size_t maxAtOnce = 32;
        std::size_t maxPerServer = 4;
        int tickMs = BootProbe::TICK_MS;
    };
    // Called for each check as it ends, with the key it was asked with.
    using FinishedHandler = std::function<void(const void* key, const BootCheckResult& result)>;

    explicit BootCheckRunner(Options options, QObject* parent = nullptr);
    BootCheckRunner() : BootCheckRunner(Options{}) {}
    ~BootCheckRunner() override;

    void SetFinishedHandler(FinishedHandler handler) { m_onFinished = std::move(handler); }
    // For the checks started from now on.
    void SetOptions(const Options& options);
    // Starts or queues a check. A plan with a known answer finishes at once (through the
    // handler). False when a check with this key is already waiting or running.
    bool Check(const void* key, const BootPlan& plan);
    bool IsChecking(const void* key) const;
    // Checks waiting or running.
    std::size_t Pending() const { return m_running.size() + m_waiting.size(); }
    // Drops every check without reporting it.
    void CancelAll();

signals:
    // Nothing is left to check.
    void Idle();

private:
    struct Job;
    // How long, in ticks, an ended check still answers late replies with its stop packet.
    static constexpr int LINGER_TICKS = BootProbe::GIVE_UP_TICKS;
    void StartWaiting();
    void OnTick();
    void Finish(const void* key);
    bool StartOne(const void* key, const BootPlan& plan);
    std::size_t RunningFor(std::uint32_t server) const;

    Options m_options;
    FinishedHandler m_onFinished;
    std::map<const void*, std::unique_ptr<Job>> m_running;
    std::deque<std::pair<const void*, BootPlan>> m_waiting;
    std::vector<std::unique_ptr<Job>> m_lingering; // ended, still stopping late answers
    QTimer m_timer;
};

} // namespace lumvard
