#pragma once

// Every unit the finder has seen, by MAC, kept between runs in FinderDataFolder() +
// "/units.json": the newest 5000 by the time they last answered. The window gives it each
// finished search's answers (Saw) and saves; a unit that did not answer stays, marked missing,
// until it answers again or the engineer forgets it.
//
// At the end of a search, in this order:
//     const auto before = units.All();
//     events.Add(CompareSearch(before, answers, nowMs, searched));
//     units.Saw(answers, nowMs, searched);
//     units.Save();

#include "memoryresult.h"
#include "unitrecord.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumvard {

// One answer of a search, as the window knows it: the unit's MAC (its own MAC for a unit with
// several interfaces), where it answered from and what it calls itself.
struct UnitSighting {
    MacAddress mac{};
    std::uint32_t address = 0; // network order
    std::string strName;
    std::string strDescription;
    std::string strAdapter; // the adapter it answered on ("enp3s0")
};

struct RememberedUnit {
    MacAddress mac{};
    std::uint32_t address = 0; // the last one it answered from, network order
    std::string strName;
    std::string strDescription;
    std::string strAdapter;
    std::int64_t firstSeenMs = 0; // UTC, ms since 1970
    std::int64_t lastSeenMs = 0;
    bool bMissing = false; // it did not answer the last search it could have

    friend bool operator==(const RememberedUnit&, const RememberedUnit&) = default;
};

// The adapters a search went out on. A unit last heard on another adapter was not looked for:
// it is not marked missing. Empty: every adapter (a search sent to one address, say).
using SearchedAdapters = std::set<std::string>;
bool WasLookedFor(const RememberedUnit& unit, const SearchedAdapters& searched);

class RememberedUnits {
public:
    static constexpr std::size_t MAX_UNITS = 5000;

    // An empty path keeps nothing on disk.
    explicit RememberedUnits(QString strPath = DefaultPath());
    static QString DefaultPath();
    const QString& Path() const { return m_strPath; }

    // Reads the file; a missing file is no units and Ok. A file that does not read is kept aside
    // (MemoryResult::SetAside) and the finder starts from what could be read.
    MemoryResult Load();
    // Merges with what another finder may have saved meanwhile (the newer sighting of each MAC
    // wins), then replaces the file at once. On failure the file on disk is as it was.
    MemoryResult Save();

    // A finished search: these units answered at nowMs; every other remembered unit it looked for
    // is now missing.
    void Saw(const std::vector<UnitSighting>& answers, std::int64_t nowMs,
             const SearchedAdapters& searched = {});
    void Forget(const MacAddress& mac);

    // Sorted by MAC.
    std::vector<RememberedUnit> All() const;
    std::optional<RememberedUnit> Find(const MacAddress& mac) const;
    // The remembered units that are not among these, sorted by MAC.
    std::vector<RememberedUnit> Missing(const std::set<MacAddress>& answering) const;
    std::size_t Size() const { return m_units.size(); }

private:
    void KeepNewest();

    QString m_strPath;
    std::map<MacAddress, RememberedUnit> m_units;
    // Forgotten here since the last save, with when: a save must not bring them back from the
    // file unless another finder has seen them since.
    std::map<MacAddress, std::int64_t> m_forgotten;
};

// Keeps the newest `nMax` by last sighting (the MAC decides between equal times).
void KeepNewestUnits(std::map<MacAddress, RememberedUnit>& units, std::size_t nMax);

} // namespace lumvard
