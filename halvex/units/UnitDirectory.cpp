/*
 * Identify checks the per-address cache. When the entry is stale and the per-second query budget
 * allows, it asks the lookup outside the mutex, stores the answer, and names the client from
 * labels or heard units. Recall reads only the cache and names. The owner's thread replaces labels
 * and adds heard units under the same mutex, and the naming hook is called after the lock is
 * released.
 */
#include "UnitDirectory.h"

#include "NeighbourTable.h"

#include <algorithm>

namespace halvex::units {

// An empty lookup is replaced by one that asks the kernel's neighbour table with its default wait.
UnitDirectory::UnitDirectory(MacLookup lookup, DirectoryLimits limits)
    : m_lookup(lookup ? std::move(lookup)
                      : [](const NetAddress& address,
                           uint32_t nInterface) { return LookUpNeighbour(address, nInterface); }),
      m_limits(limits), m_heard(limits.nMaxHeard) {}

bool UnitDirectory::Fresh(const Cached& cached, Clock::time_point now) const {
    // A found MAC stays fresh for refresh and a missing one for retryMissing. With the defaults, a
    // client asked 10 s ago without a MAC is due again, but one with a MAC is not due until 60 s
    // have passed.
    return now - cached.asked < (cached.mac ? m_limits.refresh : m_limits.retryMissing);
}

bool UnitDirectory::TakeQuery(Clock::time_point now) {
    if (now - m_queryWindow >= std::chrono::seconds(1)) {
        m_queryWindow = now;
        m_nQueriesInWindow = 0;
    }
    if (m_nQueriesInWindow >= m_limits.nMaxQueriesPerSecond)
        return false;
    ++m_nQueriesInWindow;
    return true;
}

void UnitDirectory::Store(const NetAddress& address, const Cached& cached) {
    // When the cache is full and the address is new, the entry asked longest ago is dropped, found
    // by a linear scan of the map.
    if (m_cache.size() >= m_limits.nMaxClients && !m_cache.contains(address)) {
        const auto oldest =
            std::min_element(m_cache.begin(), m_cache.end(), [](const auto& a, const auto& b) {
                return a.second.asked < b.second.asked;
            });
        m_cache.erase(oldest);
    }
    m_cache[address] = cached;
}

// A label for the MAC wins. Otherwise a heard unit is looked up by MAC, then by address; a heard
// unit with an empty name leaves the identity unnamed.
void UnitDirectory::Name(ClientIdentity& identity) const {
    if (identity.mac) {
        if (const auto label = m_labels.find(*identity.mac); label != m_labels.end()) {
            identity.strUnitName = label->second;
            return;
        }
    }
    const HeardUnit* pHeard = identity.mac ? m_heard.ByMac(*identity.mac) : nullptr;
    if (!pHeard)
        pHeard = m_heard.ByAddress(identity.address);
    if (pHeard && !pHeard->strName.empty()) {
        identity.strUnitName = pHeard->strName;
        identity.bUnitHeard = true;
    }
}

ClientIdentity UnitDirectory::Identify(const TftpPeer& peer) {
    ClientIdentity identity{peer.address, {}, {}};
    const Clock::time_point now = m_now();
    bool bAsk = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_cache.find(peer.address);
        // A stale or missing entry is asked again only if the query budget allows. When it does
        // not, a stale MAC is still used and a missing entry gives no MAC.
        if (found != m_cache.end() && Fresh(found->second, now))
            identity.mac = found->second.mac;
        else if (TakeQuery(now))
            bAsk = true;
        else if (found != m_cache.end())
            identity.mac = found->second.mac;
    }
    // The kernel is asked without the lock: the owner's thread never waits for it.
    if (bAsk)
        identity.mac = m_lookup(peer.address, peer.nInterface);
    const std::lock_guard lock(m_mutex);
    // The answer, even an empty one, is cached with the time the request began, so a missing MAC
    // is not asked again until retryMissing has passed.
    if (bAsk)
        Store(peer.address, {identity.mac, now});
    Name(identity);
    return identity;
}

std::optional<ClientIdentity> UnitDirectory::Recall(const NetAddress& address) {
    ClientIdentity identity{address, {}, {}};
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_cache.find(address); found != m_cache.end())
        identity.mac = found->second.mac;
    Name(identity);
    // An address known for neither a MAC nor a name gives nothing.
    if (!identity.mac && identity.strUnitName.empty())
        return std::nullopt;
    return identity;
}

void UnitDirectory::SetLabels(std::map<MacAddress, std::string> labels) {
    {
        const std::lock_guard lock(m_mutex);
        // The hook then gets each new label, marked as not heard, after the lock is released;
        // labels that were dropped are not reported.
        m_labels = labels;
    }
    if (m_onNamed)
        for (const auto& [mac, strLabel] : labels)
            m_onNamed(mac, strLabel, false);
}

void UnitDirectory::AddHeard(HeardUnit unit) {
    bool bNews = false;
    const MacAddress mac = unit.mac; // the interface's, which the server's clients carry
    const std::string strName = unit.strName;
    {
        const std::lock_guard lock(m_mutex);
        const HeardUnit* pBefore = m_heard.ByMac(mac);
        // News means a nonempty name that no label covers on either MAC and that differs from the
        // one last heard for this MAC. The check runs before Add replaces the earlier unit.
        bNews = !strName.empty() && !m_labels.contains(mac) && !m_labels.contains(unit.groupMac) &&
                (pBefore == nullptr || pBefore->strName != strName);
        m_heard.Add(std::move(unit));
    }
    if (bNews && m_onNamed)
        m_onNamed(mac, strName, true);
}

std::size_t UnitDirectory::HeardCount() const {
    const std::lock_guard lock(m_mutex);
    return m_heard.Size();
}

std::size_t UnitDirectory::CachedCount() const {
    const std::lock_guard lock(m_mutex);
    return m_cache.size();
}

} // namespace halvex::units
