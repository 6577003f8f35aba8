#pragma once

// The server without a window: status texts go to stdout one line each and message-box texts to
// stderr, both flushed when the server is about to wait for its next event.

#include "StatusSink.h"
#include "TransferLimits.h"

#include <QtGlobal>

#include <string>
#include <vector>

struct HeadlessOptions {
    quint16 nPort = 69;
    std::vector<std::string> readDirs;
    std::string strWriteDir;
    bool bEnableWrite = false;
    TransferLimits limits;
};

class ConsoleStatusSink : public IStatusSink {
public:
    ConsoleStatusSink();
    ~ConsoleStatusSink() override;
    void SetStatusText(const std::string& strText) override;
    void ShowMessageBox(const std::string& strText) override;
    void Flush();
};

// Needs a QCoreApplication. Serves until SIGINT or SIGTERM (returns 0); returns 1 when the port
// cannot be bound. With port 0 the system picks a port; the first stdout line names it.
int RunHeadlessServer(const HeadlessOptions& options);
