#pragma once

// The read folders as the window shows them: one line each, in the order requests search them,
// with the folders that do not exist flagged. Every change is written to the log.

#include "storedsettings.h"

#include <QString>

#include <string>

namespace platform {
class CListBox;
}

namespace halvex {

class CLogModel;

class CReadDirList {
public:
    CReadDirList(ReadDirArray& dirs, CLogModel* pLog) : m_dirs(dirs), m_pLog(pLog) {}

    // Shows every folder and warns in the log about those that do not exist.
    void Attach(platform::CListBox* pList);

    // False, with the reason in strWhy, for a folder that is listed already or is blank.
    bool Add(const std::string& dir, QString& strWhy);
    // The selected line; false when none is.
    bool RemoveSelected();
    // The selected line one place earlier (nStep -1) or later (+1) in the search.
    bool MoveSelected(int nStep);
    // Every line flagged again, as its folder is now.
    void Reflag();

private:
    void AddLine(const std::string& dir);
    void Flag(int nIndex);
    void LogOrder();
    void Warn(const QString& strText);
    void Info(const QString& strText);

    ReadDirArray& m_dirs;
    CLogModel* m_pLog;
    platform::CListBox* m_pList = nullptr;
};

// Whether dir names a folder that exists (and can be looked at).
bool FolderExists(const std::string& dir);

// "/srv/tftp does not exist", or empty when it does.
QString MissingFolderText(const std::string& dir, const QString& strWhat);

} // namespace halvex
