/*
 * Keeps heard units in a list, oldest first, with two maps of list iterators for lookup by either
 * MAC and by address. Add evicts from the front of the list when it is full. Erase removes a
 * unit's map entries before it removes the list node.
 */
#include "HeardUnits.h"

namespace halvex::units {

namespace {

// Drops the map entry only if it still points at this unit, because a later unit may have taken
// the key and its entry must stay.
template <typename Map, typename Key, typename It>
void EraseIfPointsAt(Map& map, const Key& key, It it) {
    if (const auto found = map.find(key); found != map.end() && found->second == it)
        map.erase(found);
}

template <typename Map, typename Key>
auto Find(const Map& map, const Key& key) -> decltype(&*map.begin()->second) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &*found->second;
}

} // namespace

void HeardUnits::Erase(Iterator it) {
    EraseIfPointsAt(m_byMac, it->mac, it);
    EraseIfPointsAt(m_byMac, it->groupMac, it);
    EraseIfPointsAt(m_byAddress, it->address, it);
    m_units.erase(it);
}

void HeardUnits::Add(HeardUnit unit) {
    // The same interface heard again replaces what was heard of it.
    if (const auto found = m_byMac.find(unit.mac);
        found != m_byMac.end() && found->second->mac == unit.mac)
        Erase(found->second);
    while (m_units.size() >= m_nMax)
        Erase(m_units.begin());
    m_units.push_back(std::move(unit));
    const Iterator it = std::prev(m_units.end());
    m_byMac[it->groupMac] = it;
    m_byMac[it->mac] = it; // the interface's own MAC wins over another unit's group MAC
    m_byAddress[it->address] = it;
}

const HeardUnit* HeardUnits::ByMac(const MacAddress& mac) const {
    return Find(m_byMac, mac);
}

const HeardUnit* HeardUnits::ByAddress(const NetAddress& address) const {
    return Find(m_byAddress, address);
}

} // namespace halvex::units
