/*
 * Builds the server's history from the settings. A settings error leaves a warning note and no
 * writer. History off leaves no writer and no note. Any other location gets a HistoryWriter with a
 * HistoryRecorder feeding it. The writer's reports go straight to stderr, with optional syslog
 * levels, and the start note says where the history goes and whether it lies in the upload folder.
 */
#include "serverhistory.h"

#include "HistoryRecorder.h"
#include "HistorySettings.h"
#include "HistoryWriter.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace halvex {

namespace {

// Compares canonical paths, so links and ".." cannot hide the database's folder, and an empty
// result for a path that does not exist counts as outside. For example, write dir /srv/up and
// database /srv/up/h/x.db give folder /srv/up/h, which starts with "/srv/up/" and so is inside;
// /srv/upload/x.db is not.
bool InsideWriteDir(const HistoryLocation& location, const ServerSettings& served) {
    if (location.kind != HistoryLocation::Kind::Sqlite || !served.bEnableWrite ||
        served.strWriteDir.empty())
        return false;
    const QString strWriteDir =
        QFileInfo(QString::fromStdString(served.strWriteDir)).canonicalFilePath();
    const QString strFolder =
        QFileInfo(QFileInfo(QString::fromStdString(location.strPath)).absolutePath())
            .canonicalFilePath();
    return !strWriteDir.isEmpty() && !strFolder.isEmpty() &&
           (strFolder == strWriteDir || strFolder.startsWith(strWriteDir + "/"));
}

} // namespace

ServerHistory::ServerHistory(bool bSyslogLevels, const ServerSettings& served) {
    const HistorySettings settings = LoadServerHistorySettings();
    if (!settings.strError.empty()) {
        m_strNote = settings.strError + ": no history is kept";
        m_bWarning = true;
        return;
    }
    if (settings.location.kind == HistoryLocation::Kind::Off)
        return;
    HistoryWriterOptions options;
    options.location = settings.location;
    options.nMaxRows = settings.nMaxRows;
    // From the writer's thread: one write to stderr per line, flushed at once, since the console
    // buffers stderr and flushes it only when the server has news of its own.
    options.report = [bSyslogLevels](LogLevel level, const std::string& strText) {
        // With syslog levels on, Info gets <6> and every other level <4>; without them the line
        // has no prefix.
        const char* pLevel = !bSyslogLevels ? "" : level == LogLevel::Info ? "<6>" : "<4>";
        std::fprintf(stderr, "%s%s\n", pLevel, strText.c_str());
        std::fflush(stderr);
    };
    m_pWriter = std::make_unique<HistoryWriter>(options);
    // Declared after the writer, so it is destroyed first and never outlives the writer it was
    // given.
    m_pRecorder = std::make_unique<HistoryRecorder>(*m_pWriter);
    m_strNote = "History kept in " + settings.location.Describe() + ", the newest " +
                std::to_string(settings.nMaxRows) + " transfers";
    // Only a SQLite location names a file to shield from uploads; other kinds leave DatabaseFile()
    // empty.
    if (settings.location.kind == HistoryLocation::Kind::Sqlite)
        m_strFile = settings.location.strPath;
    if (InsideWriteDir(settings.location, served))
        m_strNote += "; it lies in the write directory, and uploads to its name are refused";
}

ServerHistory::~ServerHistory() = default;

ITransferObserver* ServerHistory::Observer() {
    return m_pRecorder.get();
}

} // namespace halvex
