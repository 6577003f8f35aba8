#include "halvexdlg.h"

#include "aboutdlg.h"
#include "closequestion.h"
#include "folderchooser.h"
#include "halvexres.h"
#include "limitsettings.h"
#include "logmodel.h"
#include "logview.h"
#include "nameoptionspanel.h"
#include "optionsetting.h"
#include "pathbytes.h"
#include "servedaddresses.h"
#include "settingsstore.h"
#include "transfermodel.h"
#include "transferpanel.h"
#include "unitmodel.h"
#include "unitpanel.h"
#include "windowlayout.h"
#include "windowplace.h"
#include "writefoldercheck.h"

#include "ListenReport.h"

#include "platform/dataexchange.h"
#include "platform/listbox.h"
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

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

const char* const TITLE = "Halvex server";
// How far down and right a window that could not serve opens from the centre: about a title bar.
constexpr int SECOND_WINDOW_STEP = 40;
// Where "<< ADD" starts before anything was chosen in this run, when it exists.
const char* const SERVING_ROOT = "/srv/tftp";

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
      m_pTransferModel(new CTransferModel(this)), m_pUnitModel(new CUnitModel(this)),
      m_transferFeed(m_pTransferModel, m_pLogModel, m_pUnitModel),
      m_dirList(m_readDirs, m_pLogModel),
      m_folderWatch([this](LogLevel level, const std::string& strText) {
          OnReadFolderChange(level, strText);
      }) {
    InitResources();
    m_hIcon = QPixmap(QString::fromLatin1(ICON_RESOURCE));
    m_writeDirField.SetChooser(pChooser);

    OnClicked(IDC_ADD_DIR, [this] { OnAddDir(); });
    OnClicked(IDC_REMOVE_DIR, [this] { OnRemoveDir(); });
    OnClicked(IDC_MOVE_UP, [this] { OnMoveDir(-1); });
    OnClicked(IDC_MOVE_DOWN, [this] { OnMoveDir(+1); });
    OnClicked(IDC_ENABLE_WRITE, [this] { OnSettingChanged(); });
    OnChange(IDC_WRITE_DIR, [this] { OnSettingChanged(); });
    OnClicked(IDC_NEGOTIATE_OPTIONS, [this] { OnNegotiateOptions(); });
    // Kept when the window closes; only the log hears of it now.
    OnClicked(IDC_RUN_MINIMIZED, [this] { LogSwitch(IDC_RUN_MINIMIZED, "Start Minimized"); });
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
    settings.limits = m_limits;
    settings.bNegotiateOptions = m_bNegotiateOptions != 0;
    settings.bSinglePort = m_bSinglePort;
    settings.listenAddresses = m_listenAddresses;
    settings.keptFiles = m_keptFiles;
    m_nameOptions.Fill(settings);
    return settings;
}

void CHalvexDlg::PassSettings() {
    // Whole, in one command: no request is served with part of a change.
    m_socket.ApplySettings(ServedSettings());
    m_folderWatch.SetFolders(m_readDirs);
}

void CHalvexDlg::OnReadFolderChange(LogLevel level, const std::string& strText) {
    const QString strLine = PathToDisplay(strText);
    m_pLogModel->AddLine(level, strLine);
    if (m_editStatus != nullptr)
        m_editStatus->setText(level == LogLevel::Info ? strLine
                                                      : QStringLiteral("Warning: ") + strLine);
    m_dirList.Reflag();
}

void CHalvexDlg::LoadSettings() {
    halvex::LoadSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
    m_bNegotiateOptions = LoadNegotiateOptions() ? 1 : 0;
    m_bSinglePort = LoadSinglePort();
    m_listenAddresses = LoadListenAddresses();
    const StoredLimits stored = LoadStoredLimits();
    m_limits.nMaxTransfers = stored.nMaxTransfers.value_or(m_limits.nMaxTransfers);
    m_limits.nMaxPerClient = stored.nMaxPerClient.value_or(m_limits.nMaxPerClient);
    for (const QString& strProblem : m_nameOptions.Load())
        m_pLogModel->AddLine(LogLevel::Warn, strProblem);
}

bool CHalvexDlg::SaveSettings(bool bShowBox) {
    const SaveResult result =
        halvex::SaveSettings(m_strWriteDir, m_bEnableWrite, m_bRunMinimized, m_readDirs);
    if (result == SaveResult::Saved && SaveNegotiateOptions(m_bNegotiateOptions != 0) &&
        m_nameOptions.Save())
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

    // No button is the default: Enter pressed anywhere must not open the chooser (or close the
    // window). A button with the focus still takes Space, and Enter through keyPressEvent.
    for (QPushButton* pButton : findChildren<QPushButton*>()) {
        pButton->setAutoDefault(false);
        pButton->setDefault(false);
    }
    QWidget::setTabOrder(GetDlgItem(IDC_REMOVE_DIR), GetDlgItem(IDC_MOVE_UP));
    QWidget::setTabOrder(GetDlgItem(IDC_MOVE_UP), GetDlgItem(IDC_MOVE_DOWN));
    if (m_writeDirField.Button() != nullptr)
        QWidget::setTabOrder(GetDlgItem(IDC_WRITE_DIR), m_writeDirField.Button());

    BuildViews();
    m_dirList.Attach(m_lstDirs);
    FlagWriteField(GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR), m_strWriteDir);
    if (!m_strWriteDir.empty())
        if (const QString strMissing = MissingFolderText(m_strWriteDir, "Write folder");
            !strMissing.isEmpty())
            m_pLogModel->AddLine(LogLevel::Warn, strMissing);
    m_statusField.Attach(m_editStatus);
    m_statusField.SetLog(m_pLogModel);
    g_pStatusWnd = &m_statusField;
    m_statusField.SetStatusText("Idle");

    // Read before the server starts, so that its first request meets the rules.
    CNameOptions::RemapResult remap;
    if (!m_nameOptions.RemapFile().empty()) {
        remap = m_nameOptions.UseRemapFile(m_nameOptions.RemapFile());
        m_pLogModel->AddLine(remap.bOk ? LogLevel::Info : LogLevel::Error, remap.strText);
    }

    // A failed bind shows its own message box; the window runs on without a server, and says so
    // where it would otherwise read "Idle".
    const ServerSettings served = ServedSettings();
    m_socket.SetClientDirectory(m_pDirectory);
    m_observers.emplace(m_transferFeed, m_pHistory, m_pDirectory);
    m_socket.SetObserver(&*m_observers);
    // The field shows the newest of a transfer's step texts; the log has its events.
    m_socket.SetLatestStepOnly(true);
    m_folderWatch.SetFolders(m_readDirs);
    if (m_socket.Start(served)) {
        for (const std::string& strText :
             ListenTexts(m_socket.LocalPort(), m_socket.ServedAddresses()))
            m_pLogModel->AddLine(LogLevel::Info, QString::fromStdString(strText));
        m_socket.ReportSettings();
        ShowServing(true);
    } else {
        m_statusField.SetStatusText(NotServingText(m_socket.RequestedPort()));
        ShowServing(false);
        // Most likely another window serves this port, centred where this one would open.
        if (const QScreen* pScreen = screen(); pScreen != nullptr)
            move(SteppedPlace(frameGeometry().size(), pScreen->availableGeometry(), 1,
                              SECOND_WINDOW_STEP));
    }

    // Not minimized here, before the window is shown: a window manager restores a window that
    // is mapped minimized as the dialog asks to be activated when it is shown, and ignores a
    // request to minimize a window that it does not manage yet.
    m_bMinimizeWhenMapped = m_bRunMinimized != 0;
    if (!remap.bOk)
        OnRemapProblem(remap.strText);
    if (m_lstDirs != nullptr)
        m_lstDirs->setFocus();
    return true;
}

// The transfers and the log fill the room below the template's controls; the window grows
// to give them some and can be resized.
void CHalvexDlg::BuildViews() {
    auto* pBelow = new QWidget(this);
    auto* pBelowLayout = new QVBoxLayout(pBelow);
    pBelowLayout->setContentsMargins(0, 0, 0, 0);
    m_pAddresses = new CServedAddresses(m_pLogModel, pBelow);
    m_pAddresses->SetSource([this] { return m_socket.ServedAddresses(); });
    m_pNameOptions = new CNameOptionsPanel(m_nameOptions, m_pLogModel, pBelow);
    connect(m_pNameOptions, &CNameOptionsPanel::Changed, this, [this] { PassSettings(); });
    connect(m_pNameOptions, &CNameOptionsPanel::RemapProblem, this,
            [this](const QString& strText) { OnRemapProblem(strText); });
    pBelowLayout->addWidget(m_pNameOptions);
    pBelowLayout->addWidget(m_pAddresses);
    auto* pSplitter = new QSplitter(Qt::Vertical, pBelow);
    pBelowLayout->addWidget(pSplitter, 1);
    pSplitter->setChildrenCollapsible(false);
    // The transfers and the board share the upper pane: both want the window's width.
    auto* pTabs = new QTabWidget(pSplitter);
    pTabs->setObjectName(QStringLiteral("views"));
    pTabs->setDocumentMode(true);
    m_pTransferPanel = new CTransferPanel(m_pTransferModel, pTabs);
    m_pTransferPanel->setTitle(QString()); // the tab says it
    m_pUnitPanel = new CUnitPanel(m_pUnitModel, pTabs);
    pTabs->addTab(m_pTransferPanel, QStringLiteral("&Transfers"));
    pTabs->addTab(m_pUnitPanel, QStringLiteral("U&nits"));
    m_pLogView = new CLogView(m_pLogModel, pSplitter);
    pSplitter->setStretchFactor(0, 3);
    pSplitter->setStretchFactor(1, 2);
    pBelow->show();

    auto* pLayout = new CWindowLayout(this);
    for (int nID : {IDC_DIR_LIST, IDC_WRITE_DIR, IDC_STATUS})
        pLayout->AddWidened(GetDlgItem(nID));
    for (int nID : {int(IDC_ADD_DIR), int(IDC_REMOVE_DIR), int(IDC_MOVE_UP), int(IDC_MOVE_DOWN),
                    int(IDC_ABOUT), IDOK})
        pLayout->AddMoved(GetDlgItem(nID));
    pLayout->AddMoved(m_writeDirField.Button());
    pLayout->SetBelow(pBelow, MapDialogRect(QRect(0, 0, 6, 6)).width());
    const QSize templateSize = size();
    pLayout->Grow(QSize(std::max(templateSize.width() * 2, 980), templateSize.height() + 380));
}

// The title says whether this instance serves, and where: a second one that could not bind
// its port is told apart in the task bar.
void CHalvexDlg::ShowServing(bool bServing) {
    if (bServing) {
        setWindowTitle(
            QStringLiteral("%1 (port %2)").arg(QLatin1String(TITLE)).arg(m_socket.LocalPort()));
        m_pAddresses->SetServing(m_socket.LocalPort());
        return;
    }
    setWindowTitle(QStringLiteral("%1 (Not serving)").arg(QLatin1String(TITLE)));
    m_pAddresses->SetServing(0, QString::fromStdString(NotServingText(m_socket.RequestedPort())));
}

void CHalvexDlg::keyPressEvent(QKeyEvent* pEvent) {
    const bool bPlain =
        pEvent->modifiers() == Qt::NoModifier || (pEvent->modifiers() & Qt::KeypadModifier);
    if (bPlain && pEvent->key() == Qt::Key_Escape)
        return;
    if (bPlain && (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)) {
        if (auto* pButton = qobject_cast<QPushButton*>(focusWidget()))
            pButton->click();
        return;
    }
    platform::CDialog::keyPressEvent(pEvent);
}

bool CHalvexDlg::MayClose() {
    if (m_bClosing)
        return true;
    // The newest events first, so the question names every transfer the server has reported.
    m_socket.DrainReports();
    int nRunning = 0;
    const QString strRunning = RunningTransfersText(*m_pTransferModel, nRunning);
    if (nRunning > 0 && m_bAskBeforeClosing && !AskToEndTransfers(this, nRunning, strRunning))
        return false;
    m_bClosing = true;
    m_socket.Stop();
    // The transfer list and the log get every transfer's end.
    m_socket.DrainReports();
    return true;
}

void CHalvexDlg::OnOK() {
    if (MayClose())
        platform::CDialog::OnOK();
}

void CHalvexDlg::OnCancel() {
    if (MayClose())
        platform::CDialog::OnCancel();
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

// Never the working directory, which for a program started from a menu is the home folder.
std::string CHalvexDlg::SearchStart() const {
    if (!m_strLastSearchDir.empty())
        return m_strLastSearchDir;
    if (FolderExists(SERVING_ROOT))
        return SERVING_ROOT;
    return QFile::encodeName(QDir::rootPath()).toStdString();
}

void CHalvexDlg::OnAddDir() {
    std::string path = SearchStart();
    IFolderChooser& chooser = m_pChooser != nullptr ? *m_pChooser : DefaultFolderChooser();
    if (!chooser.ChooseFolder(path, this, false, "Choose a search Directory"))
        return;
    m_strLastSearchDir = path;
    QString strWhy;
    if (!m_dirList.Add(path, strWhy)) {
        platform::AfxMessageBox(strWhy);
        return;
    }
    PassSettings();
}

void CHalvexDlg::OnRemoveDir() {
    if (m_dirList.RemoveSelected())
        PassSettings();
}

void CHalvexDlg::OnMoveDir(int nStep) {
    if (m_dirList.MoveSelected(nStep))
        PassSettings();
}

void CHalvexDlg::OnSettingChanged() {
    const std::string strOldDir = m_strWriteDir;
    const int bOldEnable = m_bEnableWrite;
    UpdateData(true);
    PassSettings();
    CheckWriteSettings(strOldDir, bOldEnable);
}

void CHalvexDlg::CheckWriteSettings(const std::string& strOldDir, int bOldEnable) {
    const WriteSettings now{m_strWriteDir, m_bEnableWrite != 0};
    for (const QString& strLine : WriteSettingChanges({strOldDir, bOldEnable != 0}, now))
        m_pLogModel->AddLine(LogLevel::Info, strLine);
    FlagWriteField(GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR), m_strWriteDir);
    const QString strProblem = WriteProblem(now);
    if (strProblem.isEmpty())
        return;
    m_pLogModel->AddLine(LogLevel::Warn, strProblem);
    // The log has the line already; the field says it where the user is looking.
    m_editStatus->setText(QStringLiteral("Warning: ") + strProblem);
}

void CHalvexDlg::OnNegotiateOptions() {
    UpdateData(true);
    PassSettings();
    LogSwitch(IDC_NEGOTIATE_OPTIONS, "Option negotiation");
}

void CHalvexDlg::LogSwitch(int nID, const char* pName) {
    const auto* pBox = GetDlgItemAs<QAbstractButton>(nID);
    if (pBox == nullptr)
        return;
    m_pLogModel->AddLine(LogLevel::Info,
                         QStringLiteral("%1 %2").arg(
                             QLatin1String(pName), pBox->isChecked() ? QStringLiteral("enabled")
                                                                     : QStringLiteral("disabled")));
}

void CHalvexDlg::OnRemapProblem(const QString& strText) {
    if (m_editStatus != nullptr)
        m_editStatus->setText(QStringLiteral("Error: ") + strText);
    QTimer::singleShot(0, this, [strText] { platform::AfxMessageBox(strText); });
}

void CHalvexDlg::OnAbout() {
    CAboutDlg about(this);
    about.DoModal();
}

} // namespace halvex
