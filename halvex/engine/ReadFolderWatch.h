#pragma once

// The read folders watched while the server runs: when one goes (removed, renamed, its disk
// unmounted) or comes back, the owner is told at once, not at the next restart. Each folder is
// watched together with its nearest existing parent, which sees it come back. Owner's thread.

#include "LogFile.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QFileSystemWatcher;

class ReadFolderWatch : public QObject {
    Q_OBJECT
public:
    // A line for the log and the status field, at its level.
    using Report = std::function<void(LogLevel, const std::string&)>;

    explicit ReadFolderWatch(Report report, QObject* pParent = nullptr);
    ~ReadFolderWatch() override;

    // The folders served from now on. What is missing now is not reported (the server says so as
    // it starts or reloads); only what changes later.
    void SetFolders(const std::vector<std::string>& folders);
    // Looks again at every folder and reports those that went or came back.
    void Check();

    static std::string GoneText(const std::string& strFolder);
    static std::string BackText(const std::string& strFolder);

private:
    void Rewatch();

    Report m_report;
    QFileSystemWatcher* m_pWatcher;
    std::vector<std::string> m_folders;
    std::vector<bool> m_exists; // as last seen, per folder
};
