#pragma once

// The write folder and the Enable Writes switch as the user changes them: each change for the
// log, what keeps uploads from working, and a field that shows a folder that does not exist.

#include <QString>
#include <QStringList>

#include <string>

class QLineEdit;

namespace halvex {

struct WriteSettings {
    std::string strDir;
    bool bEnabled = false;
};

// "Write folder set to ...", "Writes enabled": one line per change.
QStringList WriteSettingChanges(const WriteSettings& before, const WriteSettings& now);

// Why uploads are refused although writes are enabled; empty when nothing is wrong.
QString WriteProblem(const WriteSettings& now);

// Red, with a tooltip that says so, while the folder in the field does not exist.
void FlagWriteField(QLineEdit* pEdit, const std::string& strDir);

} // namespace halvex
