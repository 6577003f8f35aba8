/*
 * Supplies the column titles and the short words of the boot-file column for the unit list.
 */
#include "unitcolumns.h"

#include "bootcheckexport.h"
#include "unitmodel.h"

namespace lumvard {

QString UnitColumnTitle(int column) {
    static const char* const titles[COLUMN_COUNT] = {
        "Address", "MAC",       "Name",  "Description", "Adapter",
        "State",   "Boot file", "Label", "First seen",  "Last seen"};
    // Titles are in column order; a column outside 0 to COLUMN_COUNT - 1 gives an empty title.
    return column >= 0 && column < COLUMN_COUNT ? QString::fromLatin1(titles[column]) : QString();
}

QString BootCheckWords(const UnitNode& node) {
    // For a group this is the worst result among its interfaces, as WorstBootCheck finds it. A
    // value outside the enum falls through to an empty string.
    switch (WorstBootCheck(node)) {
    case BootCheckState::NotChecked:
        return {};
    case BootCheckState::Checking:
        return QStringLiteral("checking");
    case BootCheckState::Served:
        return QStringLiteral("served");
    case BootCheckState::FileNotFound:
        return QStringLiteral("file not found");
    case BootCheckState::Refused:
        return QStringLiteral("refused");
    case BootCheckState::NoAnswer:
        return QStringLiteral("no answer");
    case BootCheckState::NotReachable:
        return QStringLiteral("not reachable");
    case BootCheckState::NoFile:
        return QStringLiteral("no file");
    case BootCheckState::NoServer:
        return QStringLiteral("no server");
    case BootCheckState::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace lumvard
