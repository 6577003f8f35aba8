#pragma once

// The unit list as data: the JSON of `lumvard --list --json` and "Save list...", CSV, and the
// record's fields by name for the Properties view.

#include "unitlist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

namespace lumvard {

// The root units in the order they are shown.
using UnitRoots = std::vector<const UnitNode*>;

// A unit's text (name, description, file name) decoded (see DecodeUnitText), not escaped.
QString UnitText(const std::string& bytes);
// The same with its control characters shown escaped (see EscapeControls), for one line.
QString UnitLineText(const std::string& bytes);

// "SSID:roof,WEP:abc" as "SSID:roof,WEP:***": everything after the first ",WEP:" masked.
QString MaskWifiKey(const QString& tftpFile);

// Every field of the record by name, in record order; addresses dotted, MACs with colons; the
// WiFi key in `tftpFile` masked unless `showKeys`.
std::vector<std::pair<QString, QJsonValue>> RecordFields(const UnitRecord& record,
                                                         bool showKeys = false);

// "10.1.2.30", never zero-padded.
QString DottedAddress(std::uint32_t addrNetworkOrder);
QString MacText(const MacAddress& mac);
// The adapter's name and address ("enp3s0, 192.168.10.1/24"); empty when not known.
QString AdapterText(const Adapter& adapter);

// The label with the address in plain dotted form ("IP=10.1.2.30  MAC=...  name  description"),
// as copied: a zero-padded octet reads as octal elsewhere.
QString CopyLineText(const UnitNode& node);
// "Adapter: enp3s0, 192.168.10.1/24" and the hint, one a line; empty when there is neither.
QString UnitToolTip(const UnitNode& node);

// The state in words for the State column: "ok", "answered from another address", "on another
// subnet", "2 interfaces", followed by what else is wrong ("same MAC as ...").
QString StateText(const UnitNode& node);

// Label and its parts, sender, state image and state, confirmation, adapter (with all its
// addresses), hint (when there is one), the units sharing its MAC or address, the record (the
// WiFi key masked unless `showKeys`), and a group's interfaces the same way.
QJsonObject UnitToJson(const UnitNode& node, bool showKeys = false);
QJsonArray UnitsToJson(const UnitRoots& roots, bool showKeys = false);
// The JSON text of `units`, with DEL and the C1 controls written as \u escapes too, so that
// printing the file sends nothing to a terminal.
QByteArray JsonText(const QJsonArray& units);
// A header line, then one line per unit and per interface of a group. Texts are escaped as in
// the list, and a cell that a spreadsheet would take for a formula starts with "'".
QString UnitsToCsv(const UnitRoots& roots);
// Writes CSV when `path` ends in ".csv", else JSON. False with the reason when it cannot.
bool SaveUnits(const QString& path, const UnitRoots& roots, QString& error, bool showKeys = false);

} // namespace lumvard
