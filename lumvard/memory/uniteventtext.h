#pragma once

// An event in words for the window's list, and as a JSON object for `--list --json`:
//   {"event": "appeared" | "wentMissing" | "cameBack" | "addressChanged" | "nameChanged",
//    "time": "2026-12-18T04:43:01.250Z", "mac": "02:50:c2:00:0a:98", "address": "192.168.10.50",
//    "name": "pump-2", "previousAddress": "...", "previousName": "...", "text": "..."}
// ("previousAddress" with addressChanged and cameBack, "previousName" with nameChanged only.)

#include "unitevents.h"

#include <QJsonObject>
#include <QString>

namespace lumvard {

// "appeared", "wentMissing"...: the JSON's "event".
const char* EventKindName(UnitEvent::Kind kind);
// "pump-2 (02:50:c2:00:0a:98) came back at 192.168.10.51": no time (the list shows it apart);
// control characters in names are written as \n or \xNN.
QString EventText(const UnitEvent& event);
// "2026-12-18T04:43:01.250Z".
QString EventTime(const UnitEvent& event);
QJsonObject EventToJson(const UnitEvent& event);

} // namespace lumvard
