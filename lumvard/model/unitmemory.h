#pragma once

// The units model's side of what the finder remembers: a remembered unit that did not answer as
// a line of its own, the times in words, and a search's answers as the memory takes them.

#include "rememberedunits.h"
#include "unitlist.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace lumvard {

// "missing since 14:02" (local time), with the date when it was not today:
// "missing since 2026-12-17 14:02".
QString MissingSinceText(std::int64_t lastSeenMs, const QDateTime& now);
// "2026-12-17 14:02" local; empty for 0.
QString SeenText(std::int64_t ms);

// A line for a remembered unit that did not answer: its MAC, last address, name and adapter.
std::unique_ptr<UnitNode> MissingNode(const RememberedUnit& unit);

// A unit's answer as the memory keeps it (by the unit's own MAC).
UnitSighting SightingOf(const UnitNode& unit);
std::vector<UnitSighting> SightingsOf(const std::vector<const UnitNode*>& units);

} // namespace lumvard
