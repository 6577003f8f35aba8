#pragma once

// The history of the server without a window: the settings' database, a writer on its own
// thread and the recorder the server's events reach. Its warnings go to stderr, at the warning
// level for the journal.

#include "ServerSettings.h"
#include "TransferObserver.h"

#include <memory>
#include <optional>
#include <string>

class HistoryWriter;
class HistoryRecorder;

namespace halvex {

class ServerHistory {
public:
    // Reads History= and HistoryRows=; off, or a value that does not read, records nothing
    // (Note() says why). A database inside the write directory of a server that takes uploads
    // is kept, and uploads to its name are refused.
    ServerHistory(bool bSyslogLevels, const ServerSettings& served);
    ~ServerHistory();
    ServerHistory(const ServerHistory&) = delete;
    ServerHistory& operator=(const ServerHistory&) = delete;

    // Null when the history is off.
    ITransferObserver* Observer();
    // A line for the start: where the history goes, or why it is off. Empty: nothing to say.
    const std::string& Note() const { return m_strNote; }
    bool NoteIsWarning() const { return m_bWarning; }
    // The SQLite file the history is written to, which no upload may replace; empty for none.
    const std::string& DatabaseFile() const { return m_strFile; }

private:
    std::unique_ptr<HistoryWriter> m_pWriter;
    std::unique_ptr<HistoryRecorder> m_pRecorder;
    std::string m_strNote;
    std::string m_strFile;
    bool m_bWarning = false;
};

} // namespace halvex
