#pragma once

// The server without a window: status texts go to stdout one line each and message-box texts to
// stderr, both flushed each time the server thread's reports were passed on; a log file gets
// them all with every transfer event (HeadlessReporter).

#include "ClientDirectory.h"
#include "LogFile.h"
#include "ServerSettings.h"
#include "SettingsCheck.h"
#include "TransferLimits.h"
#include "TransferObserver.h"

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

struct HeadlessOptions {
    quint16 nPort = 69;
    // What is served at start; without the options switch, requests with options get no OACK.
    ServerSettings served;
    std::string strLogFile;     // empty: no log
    bool bQuiet = false;        // no status texts on stdout
    bool bSyslogLevels = false; // a syslog level before every line, for the journal
    // Reads the settings again on SIGHUP; empty: SIGHUP keeps its default action.
    SettingsReader reloadSettings;
    // Said after the first lines, each at its level (the settings file's state, for one).
    std::vector<SettingsNote> startNotes;
    // Told every transfer event after the console (the history); null: none.
    ITransferObserver* pObserver = nullptr;
    // Who each client is (borrowed, thread-safe; null: nobody is looked up).
    IClientDirectory* pClientDirectory = nullptr;
    // Given, once the server serves, where to say later news (a labels file read again); the
    // lines reach stdout and the log at their level.
    std::function<void(std::function<void(LogLevel, const std::string&)>)> attachReports;
};

// Needs a QCoreApplication. Serves until SIGINT or SIGTERM (returns 0); on SIGHUP serves new
// requests with the settings read again, and says so, or keeps the old ones and says why; returns
// 1 when the port cannot be bound or the log file cannot be opened. With port 0 the system picks a
// port; the first stdout line names it, the next ones every local address served (IPv4, then IPv6),
// then what is wrong with the directories. Under a service manager ($NOTIFY_SOCKET) it reports
// itself ready once it serves, and reloading while it reads the settings again.
int RunHeadlessServer(const HeadlessOptions& options);
