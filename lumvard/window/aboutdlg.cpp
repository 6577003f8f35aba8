/*
 * Builds the About box from its dialog template and, when the dialog initializes, puts the build's
 * version into the name label and lets the description label wrap.
 */
#include "aboutdlg.h"

#include "torvikresources.h"

#include <QLabel>

namespace lumvard {

namespace {
// Runs in the base-class initializer list, so the resources are loaded before CDialog reads the
// template.
const platform::DialogTemplate& LoadedAboutTemplate() {
    LoadResources();
    return AboutDialogTemplate();
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : platform::CDialog(LoadedAboutTemplate(), parent) {
    SetIcon(QPixmap(QString::fromLatin1(ICON_MAINFRAME_PATH)));
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The one version of the build, as --version prints it.
    if (auto* name = GetDlgItemAs<QLabel>(IDC_ABOUT_NAME))
        name->setText(QStringLiteral("Lumvard %1").arg(QString::fromLatin1(LUMVARD_VERSION)));
    if (auto* what = GetDlgItemAs<QLabel>(IDC_ABOUT_WHAT))
        what->setWordWrap(true);
    return true;
}

} // namespace lumvard
