#include "halvexdlg.h"

#include "aboutdlg.h"
#include "folderchooser.h"
#include "halvexres.h"
#include "limitsettings.h"
#include "logmodel.h"
#include "logview.h"
#include "optionsetting.h"
#include "pathbytes.h"
#include "settingsstore.h"
#include "transfermodel.h"
#include "transferpanel.h"
#include "windowlayout.h"

#include "ListenReport.h"

#include "platform/dataexchange.h"
#include "platform/listbox.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace halvex {

namespace {

// The control shows a directory readably; its bytes change only when the user changes the text.
void DDX_Text(platform::CDataExchange* pDX, int nID, std::string& value) {
    const QString shown = PathToDisplay(value);
    QString text = shown;
    platform::DDX_Text(pDX, nID, text);
    if (pDX->m_bSaveAndValidate && text != shown)
        value = PathFromText(text);
}

// A line of the list keeps the directory's bytes beside the text it shows.
int AddDirLine(platform::CListBox& list, const std::string& dir) {
    const int nIndex = list.AddString(PathToDisplay(dir));
    list.item(nIndex)->setData(Qt::UserRole, QByteArray::fromStdString(dir));
    return nIndex;
}

QString SaveFailureText(SaveResult result, const QString& strFile) {
    const QString strName = QDir::toNativeSeparators(strFile);
    if (result == SaveResult::NotOurs)
        return QStringLiteral("The settings were not saved: %1 is not a Halvex settings file, so "
                              "it was left as it is.")
            .arg(strName);
    return QStringLiteral("The settings could not be saved to %1.").arg(strName);
}

} // namespace

CHalvexDlg::CHalvexDlg(quint16 nPort, IFolderChooser* pChooser)
    : platform::CDialog(MainDialogTemplate()), m_socket(nPort), m_pChooser(pChooser),
      m_pLogModel(new CLogModel(CLogModel::MAX_LINES, this)),
      m_pTransferModel(new CTransferModel(this)), m_transferFeed(m_pTransferModel, m_pLogModel) {
    InitResources();
    m_hIcon = QPixmap(QString::fromLatin1(ICON_RESOURCE));
    m_writeDirField.SetChooser(pChooser);

    OnClicked(IDC_ADD_DIR, [this] { OnAddDir(); });
    OnClicked(IDC_REMOVE_DIR, [this] { OnRemoveDir(); });
    OnClicked(IDC_ENABLE_WRITE, [this] { OnSettingChanged(); });
    OnChange(IDC_WRITE_DIR, [this] { OnSettingChanged(); });
    OnClicked(IDC_NEGOTIATE_OPTIONS, [this] { OnNegotiateOptions(); });
    OnClicked(IDC_ABOUT, [this] { OnAbout(); });
}

CHalvexDlg::~CHalvexDlg() {
    // The status field and the feed die with this window: the server stops first, and nothing
    // it reported afterwards reaches them.
    m_socket.Stop();
    m_socket.SetObserver(nullptr);
    if (g_pStatusWnd == &m_statusField)
        g_pStatusWnd = nullptr;
}

ServerSettings CHalvexDlg::ServedSettings() const {
    ServerSettings settings;
    settings.readDirs = m_readDirs;
    settings.strWriteDir = m_strWriteDir;
    settings.bEnableWrite = m_bEnableWrite != 0;
    settings.bSinglePort = m_bSinglePort;
    return settings;
}

void CHalvexDlg::PassSettings() {
    m_socket.UpdateSettings(ServedSettings());
}

void CHalvexDlg::LoadSettings() {
    halvex::LoadSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
    m_bNegotiateOptions = LoadNegotiateOptions() ? 1 : 0;
    m_bSinglePort = LoadSinglePort();
}

bool CHalvexDlg::SaveSettings(bool bShowBox) {
    const SaveResult result =
        halvex::SaveSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
    if (result == SaveResult::Saved && SaveNegotiateOptions(m_bNegotiateOptions != 0))
        return true;
    const QString strText = SaveFailureText(result, SettingsFile());
    if (bShowBox)
        platform::AfxMessageBox(strText);
    else
        std::fprintf(stderr, "halvex: %s\n", qPrintable(strText));
    return false;
}

void CHalvexDlg::DoDataExchange(platform::CDataExchange* pDX) {
    platform::DDX_Control(pDX, IDC_STATUS, m_editStatus);
    platform::DDX_Control(pDX, IDC_DIR_LIST, m_lstDirs);
    DDX_Text(pDX, IDC_WRITE_DIR, m_strWriteDir);
    platform::DDX_Check(pDX, IDC_ENABLE_WRITE, m_bEnableWrite);
    platform::DDX_Check(pDX, IDC_RUN_MINIMIZED, m_bRunMinimized);
    platform::DDX_Check(pDX, IDC_NEGOTIATE_OPTIONS, m_bNegotiateOptions);
    DDX_BrowseField(pDX, IDC_WRITE_DIR, m_writeDirField, 0, "Choose Write Directory");
}

bool CHalvexDlg::OnInitDialog() {
    platform::CDialog::OnInitDialog();

    AppendSystemMenuItem(IDM_ABOUTBOX, QString::fromLatin1(IDS_ABOUTBOX));
    SetIcon(m_hIcon);

    for (const std::string& dir : m_readDirs)
        AddDirLine(*m_lstDirs, dir);

    BuildViews();
    m_statusField.Attach(m_editStatus);
    m_statusField.SetLog(m_pLogModel);
    g_pStatusWnd = &m_statusField;
    m_statusField.SetStatusText("Idle");

    // A failed bind shows its own message box; the window runs on without a server, and says so
    // where it would otherwise read "Idle".
    const StoredLimits stored = LoadStoredLimits();
    TransferLimits limits;
    limits.nMaxTransfers = stored.nMaxTransfers.value_or(limits.nMaxTransfers);
    limits.nMaxPerClient = stored.nMaxPerClient.value_or(limits.nMaxPerClient);
    m_socket.SetLimits(limits);
    m_socket.SetNegotiateOptions(m_bNegotiateOptions != 0);
    m_socket.SetObserver(&m_transferFeed);
    // The field shows the newest of a transfer's step texts; the log has its events.
    m_socket.SetLatestStepOnly(true);
    if (m_socket.Start(ServedSettings())) {
        for (const std::string& strText : ListenTexts(m_socket.LocalPort()))
            m_pLogModel->AddLine(LogLevel::Info, QString::fromStdString(strText));
        m_socket.ReportSettings();
    } else {
        m_statusField.SetStatusText(NotServingText(m_socket.RequestedPort()));
    }

    // Not minimized here, before the window is shown: a window manager restores a window that
    // is mapped minimized as the dialog asks to be activated when it is shown, and ignores a
    // request to minimize a window that it does not manage yet.
    m_bMinimizeWhenMapped = m_bRunMinimized != 0;
    if (m_lstDirs != nullptr)
        m_lstDirs->setFocus();
    return true;
}

// The transfers and the log fill the room below the template's controls; the window grows
// to give them some and can be resized.
void CHalvexDlg::BuildViews() {
    auto* pSplitter = new QSplitter(Qt::Vertical, this);
    pSplitter->setChildrenCollapsible(false);
    m_pTransferPanel = new CTransferPanel(m_pTransferModel, pSplitter);
    m_pLogView = new CLogView(m_pLogModel, pSplitter);
    pSplitter->setStretchFactor(0, 3);
    pSplitter->setStretchFactor(1, 2);
    pSplitter->show();

    auto* pLayout = new CWindowLayout(this);
    for (int nID : {IDC_DIR_LIST, IDC_WRITE_DIR, IDC_STATUS})
        pLayout->AddWidened(GetDlgItem(nID));
    for (int nID : {int(IDC_ADD_DIR), int(IDC_REMOVE_DIR), int(IDC_ABOUT), IDOK})
        pLayout->AddMoved(GetDlgItem(nID));
    pLayout->AddMoved(m_writeDirField.Button());
    pLayout->SetBelow(pSplitter, MapDialogRect(QRect(0, 0, 6, 6)).width());
    const QSize templateSize = size();
    pLayout->Grow(QSize(std::max(templateSize.width() * 2, 980), templateSize.height() + 380));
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
    AddDirLine(*m_lstDirs, path);
    m_readDirs.push_back(path);
    m_strLastSearchDir = path;
    PassSettings();
}

void CHalvexDlg::OnRemoveDir() {
    const int nSel = m_lstDirs->GetCurSel();
    if (nSel < 0)
        return;
    const std::string dir = m_lstDirs->item(nSel)->data(Qt::UserRole).toByteArray().toStdString();
    const auto it = std::find(m_readDirs.begin(), m_readDirs.end(), dir);
    if (it != m_readDirs.end())
        m_readDirs.erase(it);
    m_lstDirs->DeleteString(nSel);
    PassSettings();
}

void CHalvexDlg::OnSettingChanged() {
    UpdateData(true);
    PassSettings();
}

void CHalvexDlg::OnNegotiateOptions() {
    UpdateData(true);
    m_socket.SetNegotiateOptions(m_bNegotiateOptions != 0);
}

void CHalvexDlg::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

} // namespace halvex
