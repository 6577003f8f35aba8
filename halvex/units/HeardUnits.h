#pragma once

// The units the finder heard, from its relay copies: each by the MAC of the interface that
// answered, by its group MAC and by its address, the newest copy winning. Bounded: when full,
// the unit heard longest ago goes. Not thread-safe; its owner locks.

#include "MacAddress.h"
#include "NetAddress.h"

#include <cstddef>
#include <list>
#include <map>
#include <string>

namespace halvex::units {

struct HeardUnit {
    NetAddress address;
    MacAddress mac{};      // the answering interface's, as the neighbour table has it
    MacAddress groupMac{}; // the unit's own when the record says so, else the same as mac
    std::string strName;
    std::string strDescription;
};

class HeardUnits {
public:
    static constexpr std::size_t DEFAULT_MAX = 5000;

    explicit HeardUnits(std::size_t nMax = DEFAULT_MAX) : m_nMax(nMax == 0 ? 1 : nMax) {}

    void Add(HeardUnit unit);
    // By either of its MACs; null when none was heard.
    const HeardUnit* ByMac(const MacAddress& mac) const;
    const HeardUnit* ByAddress(const NetAddress& address) const;
    std::size_t Size() const { return m_units.size(); }

private:
    using Iterator = std::list<HeardUnit>::iterator;
    void Erase(Iterator it);

    std::size_t m_nMax;
    std::list<HeardUnit> m_units; // oldest first
    std::map<MacAddress, Iterator> m_byMac;
    std::map<NetAddress, Iterator> m_byAddress;
};

} // namespace halvex::units
