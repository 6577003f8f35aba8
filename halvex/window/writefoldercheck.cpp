/*
 * Turns the write settings into log lines, a reason uploads are refused, and a red mark on the
 * folder field. The three results are independent of one another.
 */
#include "writefoldercheck.h"

#include "pathbytes.h"
#include "readdirlist.h"

#include <QLineEdit>

namespace halvex {

namespace {

// Only spaces and tabs count as blank, and an empty string is blank too.
bool IsBlank(const std::string& strDir) {
    return strDir.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

QStringList WriteSettingChanges(const WriteSettings& before, const WriteSettings& now) {
    QStringList lines;
    // The folder line comes before the switch line, and no lines are produced when nothing
    // changed.
    if (now.strDir != before.strDir)
        lines << QStringLiteral("Write folder set to %1").arg(PathToDisplay(now.strDir));
    if (now.bEnabled != before.bEnabled)
        lines << (now.bEnabled ? QStringLiteral("Writes enabled")
                               : QStringLiteral("Writes disabled"));
    return lines;
}

QString WriteProblem(const WriteSettings& now) {
    // While writes are disabled there is no problem to report, even if no folder is set.
    if (!now.bEnabled)
        return {};
    if (IsBlank(now.strDir))
        return QStringLiteral("Writes are enabled but no write folder is set: uploads are "
                              "refused until one is chosen with the \"...\" button");
    return MissingFolderText(now.strDir, QStringLiteral("Write folder"));
}

void FlagWriteField(QLineEdit* pEdit, const std::string& strDir) {
    if (pEdit == nullptr)
        return;
    // A blank folder is not flagged, because WriteProblem reports that case instead. Clearing the
    // style and tooltip removes an earlier flag.
    const bool bMissing = !IsBlank(strDir) && !FolderExists(strDir);
    pEdit->setStyleSheet(bMissing ? QStringLiteral("QLineEdit { color: #b00020; }") : QString());
    pEdit->setToolTip(bMissing ? QStringLiteral("This folder does not exist") : QString());
}

} // namespace halvex
