#include "aboutdlg.h"

#include "torvikresources.h"

namespace lumvard {

namespace {
const platform::DialogTemplate& LoadedAboutTemplate() {
    LoadResources();
    return AboutDialogTemplate();
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : platform::CDialog(LoadedAboutTemplate(), parent) {
    SetIcon(QPixmap(QString::fromLatin1(ICON_MAINFRAME_PATH)));
}

} // namespace lumvard
