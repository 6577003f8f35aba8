/*
 * Turns the difference between the remembered units and one search's answers into events, and
 * keeps a bounded history of them. CompareSearch indexes both sides by MAC, walks the sorted union
 * of MACs and handles each MAC once, passing units that were known and answered to AddChanges.
 * UnitEvents::Add appends the result and trims the oldest.
 */
#include "unitevents.h"

#include <map>
#include <set>

namespace lumvard {

namespace {

void AddChanges(std::vector<UnitEvent>& events, const RememberedUnit& was, const UnitSighting& now,
                std::int64_t nowMs) {
    // One event is filled once and pushed once per change, so the kinds come out in Kind's order.
    // For example, a missing unit answering from a new address gives CameBack, then
    // AddressChanged, both with previousAddress set to the old address.
    UnitEvent event;
    event.atMs = nowMs;
    event.mac = now.mac;
    event.address = now.address;
    event.strName = now.strName;
    if (was.bMissing) {
        event.kind = UnitEvent::Kind::CameBack;
        event.previousAddress = was.address;
        events.push_back(event);
    }
    if (was.address != now.address) {
        event.kind = UnitEvent::Kind::AddressChanged;
        event.previousAddress = was.address;
        events.push_back(event);
    }
    if (was.strName != now.strName) {
        event.kind = UnitEvent::Kind::NameChanged;
        // Cleared so that a NameChanged following an address change does not carry the old
        // address.
        event.previousAddress = 0;
        event.strPreviousName = was.strName;
        events.push_back(event);
    }
}

} // namespace

std::vector<UnitEvent> CompareSearch(const std::vector<RememberedUnit>& before,
                                     const std::vector<UnitSighting>& answers, std::int64_t nowMs,
                                     const SearchedAdapters& searched) {
    std::map<MacAddress, const UnitSighting*> answered;
    // emplace leaves an existing key alone, so a MAC that answers twice keeps its first answer.
    for (const UnitSighting& answer : answers)
        answered.emplace(answer.mac, &answer);
    std::map<MacAddress, const RememberedUnit*> known;
    for (const RememberedUnit& unit : before)
        known.emplace(unit.mac, &unit);

    std::vector<UnitEvent> events;
    std::set<MacAddress> macs;
    for (const auto& [mac, pAnswer] : answered)
        macs.insert(mac);
    for (const auto& [mac, pUnit] : known)
        macs.insert(mac);
    for (const MacAddress& mac : macs) {
        const auto itAnswer = answered.find(mac);
        const auto itKnown = known.find(mac);
        if (itKnown == known.end()) {
            const UnitSighting& now = *itAnswer->second;
            events.push_back(
                {UnitEvent::Kind::Appeared, nowMs, mac, now.address, 0, now.strName, {}});
        } else if (itAnswer != answered.end()) {
            AddChanges(events, *itKnown->second, *itAnswer->second, nowMs);
        } else if (!itKnown->second->bMissing && WasLookedFor(*itKnown->second, searched)) {
            const RememberedUnit& was = *itKnown->second;
            events.push_back(
                {UnitEvent::Kind::WentMissing, nowMs, mac, was.address, 0, was.strName, {}});
        }
    }
    return events;
}

void UnitEvents::Add(const std::vector<UnitEvent>& events) {
    m_events.insert(m_events.end(), events.begin(), events.end());
    // With a limit of 500 and 498 events held, adding 5 makes 503, and the loop drops the 3
    // oldest.
    while (m_events.size() > m_nLimit)
        m_events.pop_front();
}

} // namespace lumvard
