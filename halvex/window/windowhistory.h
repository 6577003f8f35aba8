#pragma once

// The window's history: the settings' database (by default in the user's data folder), a writer
// on its own thread, and the recorder that hears every transfer event. At start the board is
// filled from the last day; the writer's warnings reach the log.

#include "TransferObserver.h"

#include <memory>
#include <string>

class HistoryRecorder;
class HistoryWriter;

namespace halvex {

class CHalvexDlg;

class CWindowHistory {
public:
    // Before the window's server starts; dlg outlives this object's use by the server.
    explicit CWindowHistory(CHalvexDlg& dlg);
    ~CWindowHistory();
    CWindowHistory(const CWindowHistory&) = delete;
    CWindowHistory& operator=(const CWindowHistory&) = delete;

    // Null when the history is off or cannot be kept.
    ITransferObserver* Observer();
    // The SQLite file, which no upload may replace; empty for none.
    const std::string& DatabaseFile() const { return m_strFile; }

private:
    std::unique_ptr<HistoryWriter> m_pWriter;
    std::unique_ptr<HistoryRecorder> m_pRecorder;
    std::string m_strFile;
};

} // namespace halvex
