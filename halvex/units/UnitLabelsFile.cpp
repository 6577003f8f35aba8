/*
 * Watches the labels file and its folder and reloads the file into the directory when it changes.
 * Watcher signals restart a 100 ms single-shot timer, so a burst of events leads to one check.
 * OnChanged re-adds watches and reloads only when existence, size or modification time differ from
 * the last reload, reporting its notes through m_report.
 */
#include "UnitLabelsFile.h"

#include "UnitLabels.h"

#include <QDir>
#include <QFileInfo>

namespace halvex::units {

UnitLabelsFile::UnitLabelsFile(UnitDirectory& directory, QString strPath, QObject* pParent)
    : QObject(pParent), m_directory(directory), m_strPath(std::move(strPath)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(100);
    connect(&m_settle, &QTimer::timeout, this, &UnitLabelsFile::OnChanged);
    auto settle = [this] { m_settle.start(); };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, settle);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, settle);
    Watch();
}

void UnitLabelsFile::Watch() {
    if (m_strPath.isEmpty())
        return;
    const QFileInfo info(m_strPath);
    // The folder tells of a file created or replaced by a rename; the file of one written in place.
    if (m_watcher.directories().isEmpty() && info.absoluteDir().exists())
        m_watcher.addPath(info.absolutePath());
    if (m_watcher.files().isEmpty() && info.exists())
        m_watcher.addPath(m_strPath);
}

std::vector<SettingsNote> UnitLabelsFile::Reload() {
    std::vector<SettingsNote> notes;
    if (m_strPath.isEmpty())
        return notes;
    const QFileInfo info(m_strPath);
    // These stats, taken before the read, are what OnChanged compares against.
    m_bExisted = info.exists();
    m_nSize = info.size();
    m_modified = info.lastModified();
    const std::string strPath = m_strPath.toStdString();
    LabelsRead read = ReadUnitLabels(strPath);
    for (const std::string& strProblem : read.problems)
        notes.emplace_back(LogLevel::Warn,
                           "Unit labels file " + strPath + ", " + strProblem + ": left out");
    if (m_bExisted)
        notes.emplace_back(LogLevel::Info, "Unit labels: " + std::to_string(read.labels.size()) +
                                               " read from " + strPath);
    // Labels are replaced even when none were read, so a removed or emptied file clears them.
    m_directory.SetLabels(std::move(read.labels));
    return notes;
}

void UnitLabelsFile::OnChanged() {
    Watch();
    const QFileInfo info(m_strPath);
    if (info.exists() == m_bExisted && info.size() == m_nSize && info.lastModified() == m_modified)
        return;
    ReloadAndReport();
}

void UnitLabelsFile::ReloadAndReport() {
    const std::vector<SettingsNote> notes = Reload();
    if (m_report)
        for (const auto& [level, strText] : notes)
            m_report(level, strText);
}

} // namespace halvex::units
