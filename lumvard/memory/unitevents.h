#pragma once

// What changed at a search, against what the finder remembered before it: a new unit, a unit that
// went missing, one that came back, a new address, a new name. The list keeps the newest events.

#include "rememberedunits.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lumvard {

struct UnitEvent {
    enum class Kind { Appeared, WentMissing, CameBack, AddressChanged, NameChanged };
    Kind kind = Kind::Appeared;
    std::int64_t atMs = 0; // UTC, ms since 1970: the end of the search that saw it
    MacAddress mac{};
    std::uint32_t address = 0; // where it answered (network order); the last known for WentMissing
    std::uint32_t previousAddress = 0; // AddressChanged; CameBack: where it was last seen
    std::string strName;               // its name now (the last known for WentMissing)
    std::string strPreviousName;       // NameChanged

    friend bool operator==(const UnitEvent&, const UnitEvent&) = default;
};

// The events of one search, by MAC then in the order of Kind. A unit that comes back with a new
// address or name gives CameBack and AddressChanged or NameChanged. Units that were already
// missing and still are give nothing, nor do units on adapters the search did not go out on; a
// MAC answering twice counts once (its first answer).
std::vector<UnitEvent> CompareSearch(const std::vector<RememberedUnit>& before,
                                     const std::vector<UnitSighting>& answers, std::int64_t nowMs,
                                     const SearchedAdapters& searched = {});

class UnitEvents {
public:
    static constexpr std::size_t DEFAULT_LIMIT = 500;

    explicit UnitEvents(std::size_t nLimit = DEFAULT_LIMIT) : m_nLimit(nLimit) {}

    // Appends; the oldest go when there are more than the limit.
    void Add(const std::vector<UnitEvent>& events);
    void Clear() { m_events.clear(); }
    // Oldest first.
    const std::deque<UnitEvent>& All() const { return m_events; }
    std::size_t Limit() const { return m_nLimit; }

private:
    std::size_t m_nLimit;
    std::deque<UnitEvent> m_events;
};

} // namespace lumvard
