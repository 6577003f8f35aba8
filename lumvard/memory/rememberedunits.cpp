/*
 * RememberedUnits keeps the units by MAC in memory. Saw and Forget change m_units, and Forget also
 * notes in m_forgotten the last sighting the unit had. Save takes the save lock, reads the file
 * again through ReadUnitsFile, drops forgotten units the disk has no newer sighting of, and merges
 * the memory units in with MergeUnit. It then trims to MAX_UNITS, writes the file whole and takes
 * the merged map as its own. An empty path makes Load and Save do nothing and return Ok.
 */
#include "rememberedunits.h"

#include "filekeeping.h"
#include "rememberedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

namespace lumvard {

namespace {

struct DiskRead {
    std::map<MacAddress, RememberedUnit> units;
    MemoryResult result;
};

// A missing file means no units and Ok. A foreign or partly read file is copied aside, and its
// readable units are still used.
DiskRead ReadUnitsFile(const QString& strPath) {
    DiskRead disk;
    QFile file(strPath);
    if (!file.exists())
        return disk;
    if (!file.open(QIODevice::ReadOnly)) {
        disk.result = MemoryResult::Of(
            MemoryResult::Kind::ReadFailed,
            QStringLiteral("%1 cannot be read (%2)").arg(strPath, file.errorString()));
        return disk;
    }
    RememberedRead read = ParseRememberedUnits(file.readAll());
    disk.units = std::move(read.units);
    if (!read.bForeign && read.nLeftOut == 0)
        return disk;
    // Nothing is lost silently: the file as it was stays beside it.
    const QString strAside = KeepAside(strPath);
    const QString strName = QFileInfo(strPath).fileName();
    if (strAside.isEmpty()) {
        // Without a copy the file must stay as it is: a save over it would lose it.
        disk.result = MemoryResult::Of(
            MemoryResult::Kind::ReadFailed,
            QStringLiteral("%1: %2; no copy of it could be kept, so nothing is saved over it")
                .arg(strName, read.strProblem));
        return disk;
    }
    disk.result.kind = MemoryResult::Kind::SetAside;
    disk.result.strKeptAs = strAside;
    disk.result.strMessage = QStringLiteral("%1: %2; the file as it was is kept as %3")
                                 .arg(strName, read.strProblem, QFileInfo(strAside).fileName());
    return disk;
}

// The newer sighting of each MAC wins; the earlier first sighting stays.
void MergeUnit(std::map<MacAddress, RememberedUnit>& units, const RememberedUnit& unit) {
    auto [it, bNew] = units.emplace(unit.mac, unit);
    if (bNew)
        return;
    // Example: the disk has first 100 and last 500, memory has first 300 and last 700. The memory
    // unit is taken and its firstSeen becomes 100.
    const std::int64_t firstSeenMs = std::min(it->second.firstSeenMs, unit.firstSeenMs);
    // The same sighting, and this finder has since seen the unit not answer: it is missing.
    if (unit.lastSeenMs > it->second.lastSeenMs ||
        (unit.lastSeenMs == it->second.lastSeenMs && unit.bMissing))
        it->second = unit;
    it->second.firstSeenMs = firstSeenMs;
}

} // namespace

RememberedUnits::RememberedUnits(QString strPath) : m_strPath(std::move(strPath)) {}

QString RememberedUnits::DefaultPath() {
    return FinderDataFolder() + QStringLiteral("/units.json");
}

// On ReadFailed the units in memory stay. Otherwise they are replaced by the file's, and anything
// seen since the last save is lost.
MemoryResult RememberedUnits::Load() {
    if (m_strPath.isEmpty())
        return {};
    DiskRead disk = ReadUnitsFile(m_strPath);
    if (disk.result.kind == MemoryResult::Kind::ReadFailed)
        return disk.result;
    m_units = std::move(disk.units);
    m_forgotten.clear();
    KeepNewest();
    return disk.result;
}

MemoryResult RememberedUnits::Save() {
    if (m_strPath.isEmpty())
        return {};
    // The lock is held until return, so the read, the merge and the write happen in one turn.
    QLockFile lock(SaveLockPath(m_strPath));
    if (auto notLocked = TakeSaveLock(lock, m_strPath))
        return *notLocked;
    DiskRead disk = ReadUnitsFile(m_strPath);
    if (disk.result.kind == MemoryResult::Kind::ReadFailed)
        return MemoryResult::Of(MemoryResult::Kind::WriteFailed,
                                disk.result.strMessage + QStringLiteral(": not saved"));
    // A unit forgotten when it was last seen at 500 stays if another finder has since saved it as
    // seen at 800.
    for (const auto& [mac, forgottenMs] : m_forgotten) {
        const auto it = disk.units.find(mac);
        if (it != disk.units.end() && it->second.lastSeenMs <= forgottenMs)
            disk.units.erase(it);
    }
    for (const auto& [mac, unit] : m_units)
        MergeUnit(disk.units, unit);
    // Trimming comes after the merge because two maps, each within the limit, can exceed it
    // together.
    KeepNewestUnits(disk.units, MAX_UNITS);
    // On failure m_units and m_forgotten stay, so a later Save tries again.
    if (const auto error = WriteWhole(m_strPath, SerializeRememberedUnits(disk.units)))
        return MemoryResult::Of(MemoryResult::Kind::WriteFailed, *error);
    // Units saved by other finders are now in memory too.
    m_units = std::move(disk.units);
    m_forgotten.clear();
    return disk.result;
}

// An empty set means every adapter was searched.
bool WasLookedFor(const RememberedUnit& unit, const SearchedAdapters& searched) {
    return searched.empty() || searched.contains(unit.strAdapter);
}

void RememberedUnits::Saw(const std::vector<UnitSighting>& answers, std::int64_t nowMs,
                          const SearchedAdapters& searched) {
    std::set<MacAddress> answered;
    for (const UnitSighting& answer : answers) {
        if (!answered.insert(answer.mac).second)
            continue; // a copied MAC: its first answer stands for it
        RememberedUnit& unit = m_units[answer.mac];
        // A unit with no first sighting gets this one; otherwise its earliest sighting stays.
        if (unit.firstSeenMs == 0)
            unit.firstSeenMs = nowMs;
        unit.mac = answer.mac;
        unit.address = answer.address;
        unit.strName = answer.strName;
        unit.strDescription = answer.strDescription;
        unit.strAdapter = answer.strAdapter;
        unit.lastSeenMs = nowMs;
        unit.bMissing = false;
        // A forgotten unit that answers again is remembered, and Save no longer drops it from the
        // file.
        m_forgotten.erase(answer.mac);
    }
    // Only units on a searched adapter are marked missing; units on other adapters keep their
    // flag.
    for (auto& [mac, unit] : m_units) {
        if (!answered.contains(mac) && WasLookedFor(unit, searched))
            unit.bMissing = true;
    }
    // This may drop the oldest units once the map grows past MAX_UNITS.
    KeepNewest();
}

// An unknown MAC is ignored.
void RememberedUnits::Forget(const MacAddress& mac) {
    const auto it = m_units.find(mac);
    if (it == m_units.end())
        return;
    m_forgotten[mac] = it->second.lastSeenMs;
    m_units.erase(it);
}

std::vector<RememberedUnit> RememberedUnits::All() const {
    std::vector<RememberedUnit> units;
    units.reserve(m_units.size());
    for (const auto& [mac, unit] : m_units)
        units.push_back(unit);
    return units;
}

std::optional<RememberedUnit> RememberedUnits::Find(const MacAddress& mac) const {
    const auto it = m_units.find(mac);
    if (it == m_units.end())
        return std::nullopt;
    return it->second;
}

// Goes by the answering set alone, not by bMissing.
std::vector<RememberedUnit> RememberedUnits::Missing(const std::set<MacAddress>& answering) const {
    std::vector<RememberedUnit> missing;
    for (const auto& [mac, unit] : m_units) {
        if (!answering.contains(mac))
            missing.push_back(unit);
    }
    return missing;
}

void RememberedUnits::KeepNewest() {
    KeepNewestUnits(m_units, MAX_UNITS);
}

// Erases the units with the oldest lastSeen until nMax remain, with ties broken by MAC through the
// pair's order. With 5 units and nMax 3, cut is two from the start; nth_element puts the two
// smallest pairs before it, and those two are erased.
void KeepNewestUnits(std::map<MacAddress, RememberedUnit>& units, std::size_t nMax) {
    if (units.size() <= nMax)
        return;
    std::vector<std::pair<std::int64_t, MacAddress>> byAge;
    byAge.reserve(units.size());
    for (const auto& [mac, unit] : units)
        byAge.emplace_back(unit.lastSeenMs, mac);
    const auto cut = byAge.begin() + static_cast<std::ptrdiff_t>(units.size() - nMax);
    std::nth_element(byAge.begin(), cut, byAge.end());
    for (auto it = byAge.begin(); it != cut; ++it)
        units.erase(it->second);
}

} // namespace lumvard
