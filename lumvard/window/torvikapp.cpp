/*
 * Starts the socket library, then runs the finder window modally and sets the exit code: 1 when
 * the library fails, -1 after a socket failure, otherwise 0.
 */
#include "torvikapp.h"

#include "platform/messagebox.h"
#include "platform/socketlib.h"
#include "torvikresources.h"

namespace lumvard {

bool CTorvikApp::InitInstance() {
    if (!platform::AfxSocketInit()) {
        platform::AfxMessageBox(LoadResourceString(IDP_SOCKETS_INIT_FAILED));
        m_nExitCode = 1;
        return false;
    }
    CTorvikDlg dlg(m_options);
    dlg.DoModal();
    m_nExitCode = dlg.SocketFailed() ? -1 : 0;
    return false;
}

} // namespace lumvard
