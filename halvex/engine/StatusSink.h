#pragma once

#include "DatagramSender.h"
#include "StatusText.h"

#include <string>

// Where the server reports its steps: a one-line status field whose whole text each report
// replaces, and a modal message box for the few events that need the user's attention. Every
// text about a transfer or a request comes with its peer.
class IStatusSink {
public:
    virtual ~IStatusSink() = default;
    // A text about the server, no transfer's.
    virtual void SetStatusText(const std::string& strText) = 0;
    // A text about the transfer or the request of that peer.
    virtual void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) = 0;
    // A transfer's step text, made for every block: a sink that passes it on or writes it
    // straight out need not make the text.
    virtual void SetTransferStep(const StepText& step, const TftpPeer& peer) {
        SetTransferStatusText(step.Text(), peer);
    }
    // May run a nested event loop (a modal box) before it returns.
    virtual void ShowMessageBox(const std::string& strText) = 0;
};

// The status field that every progress text of the server replaces; set by its owner before the
// server starts. Null means nothing is shown.
extern IStatusSink* g_pStatusWnd;
