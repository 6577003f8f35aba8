#pragma once

#include <string>

// Where the server reports its steps: a one-line status field whose whole text each report
// replaces, and a modal message box for the few events that need the user's attention.
class IStatusSink {
public:
    virtual ~IStatusSink() = default;
    virtual void SetStatusText(const std::string& strText) = 0;
    // May run a nested event loop (a modal box) before it returns.
    virtual void ShowMessageBox(const std::string& strText) = 0;
};

// The status field that every progress text of the server replaces; set by its owner before the
// server starts. Null means nothing is shown.
extern IStatusSink* g_pStatusWnd;
