#include "torvikdlg.h"

#include "aboutdlg.h"
#include "bootcheckview.h"
#include "discoverycodec.h"
#include "finderlayout.h"
#include "iunitlauncher.h"
#include "platform/dataexchange.h"
#include "platform/ipaddressctrl.h"
#include "platform/messagebox.h"
#include "propertiesdlg.h"
#include "searchtargetsdlg.h"
#include "torvikresources.h"
#include "unitcolumns.h"
#include "unitmenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <span>

namespace lumvard {

using namespace platform;

namespace {

const char* const NO_SELECTION_TEXT = "You must first select an unit in the\nSelect a Unit Tree.";
const char* const BIND_FAILURE_TEXT = "Error unable to bind to socket is Torvik already open?";

DesktopLauncher& DefaultLauncher() {
    static DesktopLauncher launcher;
    return launcher;
}

void SetIp(CIPAddressCtrl* ctrl, std::uint32_t addrNetworkOrder) {
    const auto o = Ipv4Octets(addrNetworkOrder);
    ctrl->SetAddress(o[0], o[1], o[2], o[3]);
}

QPixmap LoadIcon() {
    LoadResources();
    return QPixmap(QString::fromLatin1(ICON_MAINFRAME_PATH));
}

} // namespace

CTorvikDlg::CTorvikDlg(TorvikOptions options, QWidget* parent)
    : CDialog(TorvikDialogTemplate(), parent), m_hIcon(LoadIcon()), m_options(std::move(options)),
      m_settings(m_options.settingsFile) {
    SetDialogInitData(TorvikDialogInitData());
    if (!m_options.launcher)
        m_options.launcher = &DefaultLauncher();
    setAttribute(Qt::WA_QuitOnClose, true);
}

CTorvikDlg::~CTorvikDlg() {
    // The layout watches the window, which is hidden once more while it is taken apart; the
    // layout was saved when the window closed.
    delete m_pLayout;
    // The items point at the nodes: they go first, without notifying anyone.
    if (m_tree) {
        m_tree->blockSignals(true);
        m_tree->DeleteAllItems();
    }
}

bool CTorvikDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    AppendSystemMenuItem(IDM_SEARCHTARGETS, QStringLiteral("Search targets..."));
    const QString aboutMenu = LoadResourceString(IDS_ABOUTBOX);
    if (!aboutMenu.isEmpty())
        AppendSystemMenuItem(IDM_ABOUTBOX, aboutMenu);

    SetIcon(m_hIcon);

    m_pSocket = std::make_unique<VelmoraSocket>(this, m_options.network);
    if (m_bSocketFailed)
        return true;
    m_pSocket->SetSkippedAdapters(m_settings.SkippedAdapters());
    if (m_options.network.targets.empty())
        m_pSocket->SetTargets(m_settings.SearchTargets());
    m_pEmptyLine = new QLabel(m_tree->viewport());
    m_pEmptyLine->setWordWrap(true);
    m_pEmptyLine->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(m_tree->viewport()))->addWidget(m_pEmptyLine);
    m_pEmptyLine->hide();
    SetUpUnitColumns(*m_tree);

    StartSearch();

    const int h = m_grpAdvanced->geometry().height();
    setFixedSize(width(), height() - h);
    update();

    ShowAdvanced(SW_HIDE);

    m_pLayout = new CFinderLayout(*this, m_settings);
    m_pLayout->ShowSearchNote(*m_pSocket);

    m_stateImages.Create(QPixmap(QString::fromLatin1(STATE_IMAGES_PATH)), 16);
    m_tree->SetImageList(&m_stateImages, TVSIL_STATE);

    m_treeView.Attach(m_tree);
    connect(m_tree, &CTreeCtrl::SelChanged, this, &CTorvikDlg::OnSelchangedTree);
    OnClicked(IDC_SEARCH_AGAIN, [this] { OnSearchAgain(); });
    OnClicked(IDC_PING_DEVICE, [this] { OnPingDevice(); });
    OnClicked(IDC_LAUNCH_WEBPAGE, [this] { OnLaunchWebpage(); });

    m_pMenu = new CUnitMenu(*this, *m_options.launcher);
    m_pBootCheck = new CBootCheck(m_tree, this);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, m_pMenu, &CUnitMenu::Popup);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { ShowProperties(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { OnSearchAgain(); });
    // The context menu of the selected unit from the keyboard where there is no Menu key.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated,
            m_pMenu, &CUnitMenu::PopupAtCaret);
    connect(new QShortcut(QKeySequence::Copy, m_tree, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, [this] {
                if (const UnitNode* node = SelectedNode())
                    CUnitMenu::CopyLine(*node);
            });
    return true;
}

void CTorvikDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEARCH_AGAIN, m_btnSearchAgain);
    DDX_Control(pDX, IDC_WEP_LABEL, m_lblWep);
    DDX_Control(pDX, IDC_WEP, m_editWep);
    DDX_Control(pDX, IDC_SSID, m_editSsid);
    DDX_Control(pDX, IDC_SSID_LABEL, m_lblSsid);
    DDX_Control(pDX, IDC_UNIT_TREE, m_tree);
    DDX_Control(pDX, IDC_LAUNCH_WEBPAGE, m_btnLaunchWebpage);
    DDX_Control(pDX, IDC_MONITOR_PORT, m_cmbMonitorPort);
    DDX_Control(pDX, IDC_BOOT_TO_APP, m_chkBootToApp);
    DDX_Control(pDX, IDC_BOOT_DELAY, m_editBootDelay);
    DDX_Control(pDX, IDC_TRAP_MODE, m_cmbTrapMode);
    DDX_Control(pDX, IDC_TFTP_FILE, m_editTftpFile);
    DDX_Control(pDX, IDC_IP_ADDRESS, m_ipAddress);
    DDX_Control(pDX, IDC_IP_TFTP_SERVER, m_ipTftpServer);
    DDX_Control(pDX, IDC_IP_MASK, m_ipMask);
    DDX_Control(pDX, IDC_IP_GATEWAY, m_ipGateway);
    DDX_Control(pDX, IDC_IP_DNS, m_ipDns);
    DDX_Control(pDX, IDC_BASIC, m_btnBasic);
    DDX_Control(pDX, IDC_PING_DEVICE, m_btnPingDevice);
    DDX_Control(pDX, IDC_ADVANCED_GROUP, m_grpAdvanced);

    DDX_CBString(pDX, IDC_BAUDRATE, m_strBaudRate);
    DDX_Check(pDX, IDC_BOOT_TO_APP, m_bBootToApp);
    DDX_Check(pDX, IDC_BOOT_QUIETLY, m_bBootQuietly);
    DDX_Text(pDX, IDC_TFTP_FILE, m_strTftpFile);
    DDX_Text(pDX, IDC_BOOT_DELAY, m_nBootDelay);
    DDV_MinMaxByte(pDX, m_nBootDelay, 0, 255);
    DDX_CBString(pDX, IDC_MONITOR_PORT, m_strMonitorPort);
    DDX_CBString(pDX, IDC_TRAP_MODE, m_strTrapMode);
    DDX_Text(pDX, IDC_SSID, m_strSsid);
    DDX_Text(pDX, IDC_WEP, m_strWep);
}

void CTorvikDlg::ShowAdvanced(int nCmdShow) {
    const bool show = nCmdShow != SW_HIDE;
    m_grpAdvanced->setHidden(!show);
    m_btnPingDevice->setHidden(show);
    m_btnBasic->setHidden(!show);
    m_ipTftpServer->setHidden(!show);
    m_editTftpFile->setHidden(!show);
    m_cmbTrapMode->setHidden(!show);
    m_editBootDelay->setHidden(!show);
    m_chkBootToApp->setHidden(!show);
    m_cmbMonitorPort->setHidden(!show);
}

void CTorvikDlg::OnSysCommand(unsigned nID, long lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        if (m_runAboutBox) {
            m_runAboutBox();
        } else {
            CAboutDlg about(this);
            about.DoModal();
        }
        return;
    }
    if ((nID & 0xFFF0) == IDM_SEARCHTARGETS && m_pSocket) {
        EditSearchTargets(m_settings, *m_pSocket, this);
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

void CTorvikDlg::StartSearch() {
    m_btnSearchAgain->setEnabled(false);
    if (m_pEmptyLine)
        m_pEmptyLine->hide();
    m_pSocket->SendQuery();
    if (m_pLayout)
        m_pLayout->ShowSearchNote(*m_pSocket);
    if (m_nTimerId != 0)
        KillTimer(m_nTimerId);
    m_nTimerId = SetTimer(SEARCH_TIMER_ID, m_options.searchPeriodMs);
    m_nTicks = 0;
}

void CTorvikDlg::OnTimer(unsigned) {
    ++m_nTicks;
    const std::vector<MacTail> entries = CollectMacTails(m_unitList);
    m_pSocket->SendFollowUp(entries);
    if (m_nTicks == SEARCH_TICKS) {
        m_btnSearchAgain->setEnabled(true);
        KillTimer(m_nTimerId);
        m_nTimerId = 0;
        if (m_unitList.IsEmpty() && m_pEmptyLine) {
            m_pEmptyLine->setText(EmptyResultText());
            m_pEmptyLine->show();
        }
    }
}

void CTorvikDlg::OnSearchAgain() {
    if (m_pBootCheck)
        m_pBootCheck->Forget();
    m_treeView.DeleteAllItems();
    m_unitList.Clear();
    StartSearch();
}

void CTorvikDlg::HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                                std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) {
    if (auto reply = DecodeReply(std::span(bytes, length), senderAddrNetworkOrder)) {
        reply->adapter = adapter;
        MergeReply(*reply);
    }
}

void CTorvikDlg::HandleSocketFailure(const std::string&) {
    m_bSocketFailed = true;
    AfxMessageBox(QString::fromLatin1(BIND_FAILURE_TEXT));
    EndDialog(-1);
}

void CTorvikDlg::MergeReply(const UnitReply& reply) {
    lumvard::MergeReply(m_unitList, m_treeView, reply);
    if (m_pEmptyLine)
        m_pEmptyLine->hide();
}

QString CTorvikDlg::EmptyResultText() const {
    if (!m_unitList.IsEmpty() || m_nTimerId != 0)
        return {};
    return QStringLiteral("No unit answered. ") +
           QString::fromStdString(m_pSocket->DescribeSearch());
}

UnitNode* CTorvikDlg::SelectedNode() const {
    HTREEITEM item = m_tree ? m_tree->GetSelectedItem() : nullptr;
    return item ? reinterpret_cast<UnitNode*>(m_tree->GetItemData(item)) : nullptr;
}

void CTorvikDlg::ShowProperties() {
    const UnitNode* node = SelectedNode();
    if (!node)
        return;
    if (m_pProperties)
        m_pProperties->close();
    m_pProperties = new CPropertiesDlg(*node, this);
    if (m_pBootCheck)
        m_pBootCheck->AttachProperties(*m_pProperties, *SelectedNode());
    m_pProperties->show();
}

UnitRoots CTorvikDlg::DisplayedUnits() const {
    UnitRoots roots;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        roots.push_back(
            reinterpret_cast<const UnitNode*>(m_tree->GetItemData(m_tree->topLevelItem(i))));
    return roots;
}

void CTorvikDlg::SetAdapterSearched(const std::string& name, bool searched) {
    std::vector<std::string> skipped = m_settings.SkippedAdapters();
    std::erase(skipped, name);
    if (!searched)
        skipped.push_back(name);
    m_settings.SetSkippedAdapters(skipped);
    m_pSocket->SetSkippedAdapters(skipped);
}

void CTorvikDlg::keyPressEvent(QKeyEvent* event) {
    // The main window ends only by Exit, the close box or Alt+F4: Escape closes dialogs only,
    // and Enter opens the selected unit's Properties.
    if (event->modifiers() == Qt::NoModifier || (event->modifiers() & Qt::KeypadModifier)) {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !qobject_cast<QPushButton*>(focusWidget())) {
            ShowProperties();
            event->accept();
            return;
        }
    }
    CDialog::keyPressEvent(event);
}

void CTorvikDlg::OnSelchangedTree() {
    HTREEITEM item = m_tree->GetSelectedItem();
    if (!item)
        return;
    m_tree->Expand(item);
    auto* node = reinterpret_cast<UnitNode*>(m_tree->GetItemData(item));
    if (!node)
        return;
    UnitRecord& record = node->m_record;

    SetIp(m_ipAddress, record.ipAddress());
    SetIp(m_ipMask, record.netMask());
    SetIp(m_ipGateway, record.gateway());
    SetIp(m_ipDns, record.dnsServer());
    SetIp(m_ipTftpServer, record.tftpServer());

    m_strBaudRate = QString::number(record.baudRate());
    m_strMonitorPort =
        record.monitorPort() == 1 ? QStringLiteral("Uart 1") : QStringLiteral("Uart 0");
    switch (record.trapMode()) {
    case 1:
        m_strTrapMode = QStringLiteral("Halt");
        break;
    case 2:
        m_strTrapMode = QStringLiteral("Quiet Reboot");
        break;
    default:
        m_strTrapMode = QStringLiteral("Reboot");
        break;
    }

    record.Bytes()[UnitRecord::OFF_TFTP_FILE + UnitRecord::TFTP_FILE_MAX_CHARS] = 0;
    m_strTftpFile = UnitText(record.tftpFile());

    const bool wifi = record.interfaceType() == INTERFACE_TYPE_WIFI && node->m_pChildren == nullptr;
    m_lblWep->setHidden(!wifi);
    m_editWep->setHidden(!wifi);
    m_editSsid->setHidden(!wifi);
    m_lblSsid->setHidden(!wifi);
    if (wifi)
        SplitSsidAndKey(m_strTftpFile);

    m_bBootToApp = record.bootToApp();
    m_bBootQuietly = record.bootQuietly();
    m_nBootDelay = record.bootDelay();
    UpdateData(false);
}

void CTorvikDlg::SplitSsidAndKey(const QString& text) {
    const qsizetype ssidAt = text.indexOf(QLatin1String("SSID:"));
    if (ssidAt < 0) {
        m_editWep->setText(QString());
        m_editSsid->setText(QString());
        m_strSsid.clear();
        m_strWep.clear();
        return;
    }
    const qsizetype start = ssidAt + 5;
    const qsizetype comma = text.indexOf(QLatin1Char(','), start);
    const QString ssid = comma < 0 ? text.mid(start) : text.mid(start, comma - start);
    m_editSsid->setText(ssid);
    m_strSsid = ssid;

    const qsizetype wepAt = text.indexOf(QLatin1String(",WEP:"));
    const QString key = wepAt < 0 ? QString() : text.mid(wepAt + 5);
    m_editWep->setText(key);
    m_strWep = key;
}

void CTorvikDlg::OnLaunchWebpage() {
    RunAction(Action::LaunchWebpage);
}

void CTorvikDlg::OnPingDevice() {
    RunAction(Action::PingDevice);
}

void CTorvikDlg::RunAction(Action action) {
    UpdateData(true);
    HTREEITEM item = m_tree->GetSelectedItem();
    auto* node = item ? reinterpret_cast<UnitNode*>(m_tree->GetItemData(item)) : nullptr;
    if (!node) {
        AfxMessageBox(QString::fromLatin1(NO_SELECTION_TEXT));
        return;
    }
    const auto o = Ipv4Octets(GetEffectiveAddress(*node));
    const QString address =
        QString::asprintf("%d.%d.%d.%d", int(o[0]), int(o[1]), int(o[2]), int(o[3]));
    if (action == Action::LaunchWebpage)
        OpenWebPageOrSay(*m_options.launcher, address);
    else
        m_options.launcher->PingDevice(address);
}

} // namespace lumvard
