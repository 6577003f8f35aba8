#pragma once

// The boot-file check in the finder's outputs: the `boot` object of the JSON, the CSV column, the
// tooltip's line, Properties' row and the list's text.

#include "unitlist.h"

#include <QJsonObject>
#include <QString>

namespace lumvard {

// {"result", "text", "server", "file", "thisPc", "adapter", and when known "size",
// "atLeast", "errorCode", "serverMessage", "reason"}; empty when the node was not checked.
QJsonObject BootCheckToJson(const UnitNode& node);
// The CSV column's value: the result's name and its sentence, "served: a.bin: served by ...".
QString BootCheckCsvField(const UnitNode& node);
// Whether any unit of the list, or any of their interfaces, was checked.
bool AnyBootChecked(const std::vector<const UnitNode*>& roots);
// "Boot file: ...", or for a unit with several interfaces what their checks found; empty when
// nothing was checked.
QString BootCheckLine(const UnitNode& node);
// Nothing wrong found (or nothing checked) for the node, or for every interface of a group.
BootCheckState WorstBootCheck(const UnitNode& node);
// The list's line (FormatListLine), followed by "  boot: ..." when the node was checked.
QString ListLineWithBoot(const UnitNode& node);
// The list's lines of the roots in their order, an interface's line indented by two spaces.
QString ListTextWithBoot(const std::vector<const UnitNode*>& roots);

} // namespace lumvard
