/*
 * Sets up the window's transfer history once, at construction. It reads the history settings,
 * refills the units board from the last day's rows, and starts a writer and a recorder that feeds
 * it. Each early return leaves both pointers null, so Observer() then returns null and nothing is
 * recorded.
 */
#include "windowhistory.h"

#include "HistoryQuery.h"
#include "HistoryRecorder.h"
#include "HistorySettings.h"
#include "HistoryWriter.h"
#include "halvexdlg.h"
#include "logmodel.h"
#include "unitmodel.h"

#include <QDateTime>
#include <QMetaObject>

namespace halvex {

namespace {

// The board is refilled from rows newer than the current time minus this many milliseconds.
constexpr int64_t DAY_MS = 24 * 60 * 60 * 1000;

} // namespace

CWindowHistory::CWindowHistory(CHalvexDlg& dlg) {
    const HistorySettings settings = LoadWindowHistorySettings();
    if (!settings.strError.empty()) {
        dlg.Log().AddLine(LogLevel::Warn,
                          QString::fromStdString(settings.strError + ": no history is kept"));
        return;
    }
    if (settings.location.kind == HistoryLocation::Kind::Off)
        return;
    const HistoryLoad last =
        LoadSince(settings.location, QDateTime::currentMSecsSinceEpoch() - DAY_MS);
    // A failed load leaves the board empty, but the writer is still started.
    if (last.strError.empty())
        dlg.Units().Restore(last.rows);
    HistoryWriterOptions options;
    options.location = settings.location;
    options.nMaxRows = settings.nMaxRows;
    // From the writer's thread, which ends before the window goes: the line goes to the
    // window's thread.
    CHalvexDlg* pDlg = &dlg;
    options.report = [pDlg](LogLevel level, const std::string& strText) {
        // The call is queued, so AddLine runs later on pDlg's thread. The text is copied into the
        // lambda because strText is a reference that is valid only during the report.
        QMetaObject::invokeMethod(
            pDlg,
            [pDlg, level, strLine = QString::fromStdString(strText)] {
                pDlg->Log().AddLine(level, strLine);
            },
            Qt::QueuedConnection);
    };
    // Only an SQLite location records a file, and other kinds leave m_strFile empty.
    if (settings.location.kind == HistoryLocation::Kind::Sqlite)
        m_strFile = settings.location.strPath;
    m_pWriter = std::make_unique<HistoryWriter>(options);
    // The recorder is built from the writer, so the writer must exist first. Members are destroyed
    // in reverse order, so the recorder goes before the writer.
    m_pRecorder = std::make_unique<HistoryRecorder>(*m_pWriter);
    dlg.Log().AddLine(LogLevel::Info,
                      QString::fromStdString("History kept in " + settings.location.Describe()));
}

CWindowHistory::~CWindowHistory() = default;

ITransferObserver* CWindowHistory::Observer() {
    return m_pRecorder.get();
}

} // namespace halvex
