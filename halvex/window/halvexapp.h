#pragma once

// The life of the windowed program: load the settings, run the window, save the settings.

#include "TftpPacket.h"

#include <QtGlobal>

#include <functional>

namespace halvex {

class CHalvexDlg;
class IFolderChooser;

class CHalvexApp {
public:
    explicit CHalvexApp(quint16 nPort = TFTP_PORT) : m_nPort(nPort) {}

    // Runs the window until it closes; gives false, as the program then ends.
    bool InitInstance();

    // For tests: who picks directories, and a look at the window once it is up.
    void SetChooser(IFolderChooser* pChooser) { m_pChooser = pChooser; }
    void SetOnWindowShown(std::function<void(CHalvexDlg&)> fn) { m_onShown = std::move(fn); }

private:
    quint16 m_nPort;
    IFolderChooser* m_pChooser = nullptr;
    std::function<void(CHalvexDlg&)> m_onShown;
};

} // namespace halvex
