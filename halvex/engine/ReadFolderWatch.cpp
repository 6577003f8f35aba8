/*
 * Reports read folders that disappear or reappear. SetFolders records which exist now without
 * reporting them. Each directoryChanged signal from the watcher runs Check, which compares every
 * folder with its last state and reports the changes. Rewatch then rebuilds the watched set, since
 * the nearest existing folders shift as folders go and come.
 */
#include "ReadFolderWatch.h"

#include "TftpNames.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QStringList>

#include <sys/stat.h>

namespace {

bool IsFolder(const std::string& strPath) {
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingSlashes(std::string strPath) {
    // Keeps a lone "/", so the root still names a folder.
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    return strPath;
}

std::string ParentOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos)
        return {};
    // "/srv/a" gives "/srv", "/a" gives "/", and a name with no slash gives empty.
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// The path itself when it is a folder, else its nearest parent that is; empty for none.
std::string NearestExisting(std::string strPath) {
    while (!strPath.empty() && !IsFolder(strPath))
        strPath = strPath == "/" ? std::string() : ParentOf(strPath);
    return strPath;
}

} // namespace

ReadFolderWatch::ReadFolderWatch(Report report, QObject* pParent)
    : QObject(pParent), m_report(std::move(report)), m_pWatcher(new QFileSystemWatcher(this)) {
    connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { Check(); });
}

ReadFolderWatch::~ReadFolderWatch() = default;

std::string ReadFolderWatch::GoneText(const std::string& strFolder) {
    return "Read folder " + EscapeControlBytes(strFolder) +
           " does not exist: nothing is served from it until it is back";
}

std::string ReadFolderWatch::BackText(const std::string& strFolder) {
    return "Read folder " + EscapeControlBytes(strFolder) + " exists again: its files are served";
}

void ReadFolderWatch::SetFolders(const std::vector<std::string>& folders) {
    m_folders.clear();
    m_exists.clear();
    for (const std::string& strFolder : folders) {
        // Empty entries are dropped, which keeps m_folders and m_exists matched index for index.
        if (strFolder.empty())
            continue;
        m_folders.push_back(strFolder);
        m_exists.push_back(IsFolder(strFolder));
    }
    Rewatch();
}

void ReadFolderWatch::Check() {
    for (size_t i = 0; i < m_folders.size(); ++i) {
        const bool bExists = IsFolder(m_folders[i]);
        // Only a change from the last seen state is reported, so repeated signals stay quiet.
        if (bExists == m_exists[i])
            continue;
        m_exists[i] = bExists;
        if (bExists)
            m_report(LogLevel::Info, BackText(m_folders[i]));
        else
            m_report(LogLevel::Warn, GoneText(m_folders[i]));
    }
    Rewatch();
}

void ReadFolderWatch::Rewatch() {
    QStringList paths;
    for (const std::string& strFolder : m_folders) {
        // The folder's own watch sees it go; its parent's sees it come back.
        const std::string strOwn = WithoutTrailingSlashes(strFolder);
        for (const std::string& strPath :
             {NearestExisting(strOwn), NearestExisting(ParentOf(strOwn))}) {
            // Paths go to Qt in the local file-name encoding; empty ones are left out.
            const QString strWatched = QFile::decodeName(QByteArray::fromStdString(strPath));
            if (!strPath.empty() && !paths.contains(strWatched))
                paths << strWatched;
        }
    }
    // An unchanged list leaves the watcher alone; otherwise every old path is removed before the
    // new ones are added.
    if (paths == m_pWatcher->directories())
        return;
    if (!m_pWatcher->directories().isEmpty())
        m_pWatcher->removePaths(m_pWatcher->directories());
    if (!paths.isEmpty())
        m_pWatcher->addPaths(paths);
}
