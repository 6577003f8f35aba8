#include "halvexdlg.h"

#include "aboutdlg.h"
#include "folderchooser.h"
#include "halvexres.h"

#include "ListenReport.h"

#include "platform/dataexchange.h"
#include "platform/listbox.h"

#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace halvex {

namespace {

void DDX_Text(platform::CDataExchange* pDX, int nID, std::string& value) {
    QString text = QString::fromStdString(value);
    platform::DDX_Text(pDX, nID, text);
    if (pDX->m_bSaveAndValidate)
        value = text.toStdString();
}

} // namespace

CHalvexDlg::CHalvexDlg(quint16 nPort, IFolderChooser* pChooser)
    : platform::CDialog(MainDialogTemplate()), m_socket(nPort), m_pChooser(pChooser) {
    InitResources();
    m_hIcon = QPixmap(QString::fromLatin1(ICON_RESOURCE));
    m_writeDirField.SetChooser(pChooser);

    OnClicked(IDC_ADD_DIR, [this] { OnAddDir(); });
    OnClicked(IDC_REMOVE_DIR, [this] { OnRemoveDir(); });
    OnClicked(IDC_ENABLE_WRITE, [this] { OnSettingChanged(); });
    OnChange(IDC_WRITE_DIR, [this] { OnSettingChanged(); });
    OnClicked(IDC_ABOUT, [this] { OnAbout(); });
}

CHalvexDlg::~CHalvexDlg() {
    // The status field dies with this window; the engine must not reach it afterwards.
    if (g_pStatusWnd == &m_statusField)
        g_pStatusWnd = nullptr;
}

void CHalvexDlg::LoadSettings() {
    halvex::LoadSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
}

void CHalvexDlg::SaveSettings() {
    halvex::SaveSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
}

void CHalvexDlg::DoDataExchange(platform::CDataExchange* pDX) {
    platform::DDX_Control(pDX, IDC_STATUS, m_editStatus);
    platform::DDX_Control(pDX, IDC_DIR_LIST, m_lstDirs);
    DDX_Text(pDX, IDC_WRITE_DIR, m_strWriteDir);
    platform::DDX_Check(pDX, IDC_ENABLE_WRITE, m_bEnableWrite);
    platform::DDX_Check(pDX, IDC_RUN_MINIMIZED, m_bRunMinimized);
    DDX_BrowseField(pDX, IDC_WRITE_DIR, m_writeDirField, 0, "Choose Write Directory");
}

bool CHalvexDlg::OnInitDialog() {
    platform::CDialog::OnInitDialog();

    AppendSystemMenuItem(IDM_ABOUTBOX, QString::fromLatin1(IDS_ABOUTBOX));
    SetIcon(m_hIcon);

    for (const std::string& dir : m_readDirs)
        m_lstDirs->AddString(QString::fromStdString(dir));

    m_statusField.Attach(m_editStatus);
    g_pStatusWnd = &m_statusField;
    m_statusField.SetStatusText("Idle");

    // A failed bind shows its own message box; the window runs on without a server, and says so
    // where it would otherwise read "Idle".
    if (m_socket.Start(&m_bEnableWrite, &m_strWriteDir, &m_readDirs))
        m_socket.Server().ReportSettings();
    else
        m_statusField.SetStatusText(NotServingText(m_socket.RequestedPort()));

    // Not minimized here, before the window is shown: a window manager restores a window that
    // is mapped minimized as the dialog asks to be activated when it is shown, and ignores a
    // request to minimize a window that it does not manage yet.
    m_bMinimizeWhenMapped = m_bRunMinimized != 0;
    if (m_lstDirs != nullptr)
        m_lstDirs->setFocus();
    return true;
}

void CHalvexDlg::paintEvent(QPaintEvent* pEvent) {
    platform::CDialog::paintEvent(pEvent);
    if (m_bMinimizeWhenMapped) {
        m_bMinimizeWhenMapped = false;
        QTimer::singleShot(0, this, [this] { showMinimized(); });
    }
}

void CHalvexDlg::OnSysCommand(unsigned nID, long lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    platform::CDialog::OnSysCommand(nID, lParam);
}

void CHalvexDlg::DestroyWindow() {
    UpdateData(true);
    hide();
}

void CHalvexDlg::OnAddDir() {
    std::string path = m_strLastSearchDir;
    IFolderChooser& chooser = m_pChooser != nullptr ? *m_pChooser : DefaultFolderChooser();
    if (!chooser.ChooseFolder(path, this, false, "Choose a search Directory"))
        return;
    m_lstDirs->AddString(QString::fromStdString(path));
    m_readDirs.push_back(path);
    m_strLastSearchDir = path;
}

void CHalvexDlg::OnRemoveDir() {
    const int nSel = m_lstDirs->GetCurSel();
    if (nSel < 0)
        return;
    const std::string text = m_lstDirs->GetText(nSel).toStdString();
    const auto it = std::find(m_readDirs.begin(), m_readDirs.end(), text);
    if (it != m_readDirs.end())
        m_readDirs.erase(it);
    m_lstDirs->DeleteString(nSel);
}

void CHalvexDlg::OnSettingChanged() {
    UpdateData(true);
}

void CHalvexDlg::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

} // namespace halvex
