#include "aboutdlg.h"

#include "torvikresources.h"

namespace lumvard {

CAboutDlg::CAboutDlg(QWidget* parent) : platform::CDialog(AboutDialogTemplate(), parent) {}

} // namespace lumvard
