#pragma once

// The remembered units' file: JSON, {"format": "lumvard-units", "version": 1, "units": [...]},
// one object per unit with "mac", "address", "name", "description", "adapter", "firstSeen",
// "lastSeen" (UTC, ISO 8601 with ms) and "missing".

#include "rememberedunits.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace lumvard {

struct RememberedRead {
    std::map<MacAddress, RememberedUnit> units;
    bool bForeign = false; // not JSON, or not this file's format: nothing was taken from it
    int nLeftOut = 0;      // entries of a good file that did not read
    QString strProblem;    // what was wrong, in words
};

RememberedRead ParseRememberedUnits(const QByteArray& bytes);
QByteArray SerializeRememberedUnits(const std::map<MacAddress, RememberedUnit>& units);

} // namespace lumvard
