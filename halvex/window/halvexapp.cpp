#include "halvexapp.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "quitsignals.h"

#include "platform/messagebox.h"
#include "platform/socketlib.h"

#include <QTimer>

namespace halvex {

bool CHalvexApp::InitInstance() {
    if (!platform::AfxSocketInit()) {
        platform::AfxMessageBox(QString::fromLatin1(IDS_SOCKETS_INIT_FAILED));
        return false;
    }
    CHalvexDlg dlg(m_nPort, m_pChooser);
    dlg.LoadSettings();
    // Nobody may be there to answer a question: the transfers end, their clients are told.
    CQuitSignals quitSignals(&dlg, [&dlg] { dlg.CloseWithoutAsking(); });
    if (m_onShown)
        QTimer::singleShot(0, &dlg, [this, &dlg] { m_onShown(dlg); });
    dlg.DoModal();
    dlg.DestroyWindow();
    dlg.SaveSettings(!quitSignals.Received());
    return false;
}

} // namespace halvex
