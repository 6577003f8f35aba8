/*
 * Links the remembered-units store to the units model. It formats seen times in local time, builds
 * a list line for a remembered unit that did not answer, and turns answering units into sightings
 * keyed by their group MAC.
 */
#include "unitmemory.h"

namespace lumvard {

// The date is left out when the last sighting falls on the same local day as now, e.g. a unit last
// seen at 14:02 today gives "missing since 14:02".
QString MissingSinceText(std::int64_t lastSeenMs, const QDateTime& now) {
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(lastSeenMs).toLocalTime();
    const QDateTime today = now.toLocalTime();
    const QString format =
        seen.date() == today.date() ? QStringLiteral("hh:mm") : QStringLiteral("yyyy-MM-dd hh:mm");
    return QStringLiteral("missing since ") + seen.toString(format);
}

QString SeenText(std::int64_t ms) {
    if (ms == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd hh:mm"));
}

// The record gets only the MAC and the last address, and bMissing marks the line so that it is
// greyed, has no icon and sorts after answering units.
std::unique_ptr<UnitNode> MissingNode(const RememberedUnit& unit) {
    UnitRecord record;
    record.setMac(unit.mac);
    record.setIpAddress(unit.address);
    auto node = std::make_unique<UnitNode>(unit.address, record, unit.strName, unit.strDescription);
    node->m_adapter.name = unit.strAdapter;
    node->m_memo.firstSeenMs = unit.firstSeenMs;
    node->m_memo.lastSeenMs = unit.lastSeenMs;
    node->m_memo.bMissing = true;
    return node;
}

UnitSighting SightingOf(const UnitNode& unit) {
    return {unit.m_groupMac, GetEffectiveAddress(unit), unit.m_strName, unit.m_strDescription,
            unit.m_adapter.name};
}

std::vector<UnitSighting> SightingsOf(const std::vector<const UnitNode*>& units) {
    std::vector<UnitSighting> sightings;
    for (const UnitNode* unit : units)
        sightings.push_back(SightingOf(*unit));
    return sightings;
}

} // namespace lumvard
