/*
 * Builds the About dialog from its template and loads its resources.
 */
#include "aboutdlg.h"

#include "halvexres.h"

namespace halvex {

CAboutDlg::CAboutDlg(QWidget* pParent) : platform::CDialog(AboutDialogTemplate(), pParent) {
    InitResources();
}

} // namespace halvex
