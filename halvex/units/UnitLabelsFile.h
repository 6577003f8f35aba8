#pragma once

// The labels file as the server keeps it: read into the directory at start, and again when it
// changes (written in place, replaced, created or removed), a little after the last change so a
// file half written is not read. Each line left out is said once per reading.

#include "SettingsCheck.h"
#include "UnitDirectory.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace halvex::units {

class UnitLabelsFile : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(LogLevel, const std::string&)>;

    // Borrows the directory. An empty path: no labels, nothing watched.
    UnitLabelsFile(UnitDirectory& directory, QString strPath, QObject* pParent = nullptr);

    // Where the lines of a reading after a change go; until set they are dropped.
    void SetReport(Report report) { m_report = std::move(report); }
    // Reads the file now into the directory; gives the lines to say.
    std::vector<SettingsNote> Reload();
    // Reads it now and says the lines where SetReport said (SIGHUP).
    void ReloadAndReport();
    const QString& Path() const { return m_strPath; }

private:
    void Watch();
    void OnChanged();

    UnitDirectory& m_directory;
    QString m_strPath;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    Report m_report;
    // What the file was at the last reading: a folder's change that left it alone reads nothing.
    bool m_bExisted = false;
    qint64 m_nSize = -1;
    QDateTime m_modified;
};

} // namespace halvex::units
