#pragma once

// Who a client is: its MAC from the kernel's neighbour table and the unit's name, from the labels
// file (by MAC) or else from what the finder heard (by MAC, else by address). The server's thread
// asks (Identify) once per admitted request; the owner's thread feeds labels and heard units.
// Lookups are cached per address: an entry is asked again after a minute, a client without one
// at its next request a few seconds on, and the kernel is asked at most so often a second in all,
// so a flood of requests never becomes a flood of kernel queries. Names are never used to decide
// who may do what: a heard name is whatever anyone on the link claimed.

#include "ClientDirectory.h"
#include "HeardUnits.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace halvex::units {

struct DirectoryLimits {
    std::size_t nMaxClients = 4096;
    std::chrono::seconds refresh{60};     // a MAC known is asked again after this
    std::chrono::seconds retryMissing{5}; // a MAC not known, at most this often
    unsigned nMaxQueriesPerSecond = 200;  // kernel queries in all
    std::size_t nMaxHeard = HeardUnits::DEFAULT_MAX;
};

class UnitDirectory : public IClientDirectory {
public:
    using Clock = std::chrono::steady_clock;
    using MacLookup = std::function<std::optional<MacAddress>(const NetAddress&, uint32_t)>;

    // Without a lookup the kernel's neighbour table is asked.
    explicit UnitDirectory(MacLookup lookup = {}, DirectoryLimits limits = {});

    ClientIdentity Identify(const TftpPeer& peer) override;
    std::optional<ClientIdentity> Recall(const NetAddress& address) override;

    // MAC to label, replacing the labels there were.
    // A unit's name as the views should show it now, told when a label is read or a name heard
    // that differs from the one heard before; on the thread that feeds the names, never under
    // the directory's lock.
    using NamedHook = std::function<void(const MacAddress&, const std::string&, bool bHeard)>;
    void SetOnNamed(NamedHook hook) { m_onNamed = std::move(hook); }
    void SetLabels(std::map<MacAddress, std::string> labels);
    void AddHeard(HeardUnit unit);
    std::size_t HeardCount() const;
    std::size_t CachedCount() const;

    // Tests drive the clock.
    void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    struct Cached {
        std::optional<MacAddress> mac;
        Clock::time_point asked;
    };
    bool Fresh(const Cached& cached, Clock::time_point now) const;
    bool TakeQuery(Clock::time_point now);
    void Store(const NetAddress& address, const Cached& cached);
    // Under the lock.
    void Name(ClientIdentity& identity) const;

    MacLookup m_lookup;
    DirectoryLimits m_limits;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
    mutable std::mutex m_mutex;
    std::map<NetAddress, Cached> m_cache;
    std::map<MacAddress, std::string> m_labels;
    NamedHook m_onNamed;
    HeardUnits m_heard;
    Clock::time_point m_queryWindow{};
    unsigned m_nQueriesInWindow = 0;
};

} // namespace halvex::units
