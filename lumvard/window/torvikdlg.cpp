/*
 * Runs the finder's main window: a tree of the units that answered, an optional list of remembered
 * changes, the selected unit's WiFi fields, and buttons that act on the selected unit.
 * OnInitDialog sets up the tree area, then the socket, then starts a search. A search sends one
 * query, then a follow-up on each timer tick with the MAC tails of the units found so far, and it
 * ends after SEARCH_TICKS ticks. Replies come in through HandleDatagram and are merged into the
 * model. A unit selected before Search again is selected again when it answers.
 */
#include "torvikdlg.h"

#include "aboutdlg.h"
#include "bootcheckview.h"
#include "discoverycodec.h"
#include "eventlistview.h"
#include "finderlayout.h"
#include "findermemory.h"
#include "iunitlauncher.h"
#include "platform/dataexchange.h"
#include "platform/messagebox.h"
#include "propertiesdlg.h"
#include "searchtargetsdlg.h"
#include "stateimages.h"
#include "torvikresources.h"
#include "unitfilter.h"
#include "unitmenu.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <span>

namespace lumvard {

using namespace platform;

namespace {

const char* const NO_SELECTION_TEXT = "You must first select an unit in the\nSelect a Unit Tree.";
const char* const BIND_FAILURE_TEXT = "Error unable to bind to socket is Torvik already open?";

// Made on first use and kept until the program ends, so the pointer stored in the options stays
// valid.
DesktopLauncher& DefaultLauncher() {
    static DesktopLauncher launcher;
    return launcher;
}

QPixmap LoadIcon() {
    LoadResources();
    return QPixmap(QString::fromLatin1(ICON_MAINFRAME_PATH));
}

} // namespace

// m_settings reads m_options rather than the moved-from parameter, which requires m_options to be
// declared before m_settings.
CTorvikDlg::CTorvikDlg(TorvikOptions options, QWidget* parent)
    : CDialog(TorvikDialogTemplate(), parent), m_hIcon(LoadIcon()), m_options(std::move(options)),
      m_settings(m_options.settingsFile) {
    if (!m_options.launcher)
        m_options.launcher = &DefaultLauncher();
    setAttribute(Qt::WA_QuitOnClose, true);
}

CTorvikDlg::~CTorvikDlg() {
    // The layout watches the window, which is hidden once more while it is taken apart; the
    // layout was saved when the window closed.
    delete m_pLayout;
    // The view goes before the model it shows, and so does the memory that holds on to it (a
    // child, which the window's base would take apart only after the model).
    delete m_tree;
    delete m_pMemory;
}

void CTorvikDlg::SetUpTreeArea() {
    // The tree above the small list of what changed; the room the window gains goes to the tree.
    auto* area = new QSplitter(Qt::Vertical, this);
    area->setObjectName(QStringLiteral("treeArea"));
    // UNIT_TREE_RECT holds x, y, width and height in dialog units, mapped to pixels like the
    // template's controls.
    const int* r = UNIT_TREE_RECT;
    area->setGeometry(MapDialogRect(QRect(r[0], r[1], r[2], r[3])));
    m_tree = new CUnitTreeView(m_model, area);
    m_pEvents = new CEventListView(area);
    area->setStretchFactor(0, 1);
    area->setStretchFactor(1, 0);
    area->setChildrenCollapsible(false);
    m_pCount = new QLabel(this);
    m_pCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pCount->setGeometry(MapDialogRect(QRect(231, 6, 152, 9)));
    if (!m_options.dataFolder.isEmpty()) {
        m_pMemory = new CFinderMemory(m_options.dataFolder, m_model, this);
        connect(m_pMemory, &CFinderMemory::Changed, this, &CTorvikDlg::ShowMemory);
        // Three quarters of the area's height go to the tree and one quarter to the changes; a
        // 400-pixel area splits into 300 and 100.
        area->setSizes({area->height() * 3 / 4, area->height() / 4});
    } else {
        // Without a data folder nothing is remembered, so the changes list and the count stay
        // hidden and ShowMemory is never connected.
        m_pEvents->hide();
        m_pCount->hide();
    }
    area->show();
}

void CTorvikDlg::ShowMemory() {
    m_pEvents->Show(m_pMemory->Events());
    // Each problem is inserted at the top, so the problems stand above the events, and the last
    // problem listed ends up first.
    for (const QString& problem : m_pMemory->Problems())
        m_pEvents->insertItem(0, problem);
    m_pCount->setText(m_pMemory->CountText());
    m_pCount->show();
}

void CTorvikDlg::ForgetUnit(const UnitNode& node) {
    if (m_pMemory)
        m_pMemory->Forget(node);
}

bool CTorvikDlg::OnInitDialog() {
    SetUpTreeArea();
    // The model gets its images before the socket is made further down, so they are in place
    // before any reply can be merged.
    m_model.SetStateImages(SplitStateImages(QPixmap(QString::fromLatin1(STATE_IMAGES_PATH))));
    connect(&m_model, &CUnitModel::LabelNotSaved, this, [](const QString& why) {
        AfxMessageBox(QStringLiteral("The label could not be saved: ") + why);
    });
    CDialog::OnInitDialog();

    AppendSystemMenuItem(IDM_SEARCHTARGETS, QStringLiteral("Search targets..."));
    const QString aboutMenu = LoadResourceString(IDS_ABOUTBOX);
    if (!aboutMenu.isEmpty())
        AppendSystemMenuItem(IDM_ABOUTBOX, aboutMenu);

    SetIcon(m_hIcon);

    m_pSocket = std::make_unique<VelmoraSocket>(this, m_options.network);
    // HandleSocketFailure can already have run while the socket was being made; the dialog is then
    // ending, so nothing more is built.
    if (m_bSocketFailed)
        return true;
    m_pSocket->SetSkippedAdapters(m_settings.SkippedAdapters());
    // Targets given in the options take precedence; the saved targets are used only when the
    // options name none.
    if (m_options.network.targets.empty())
        m_pSocket->SetTargets(m_settings.SearchTargets());
    // The no-answer line is placed in a layout on the tree's viewport, which keeps it centred in
    // the visible area.
    m_pEmptyLine = new QLabel(m_tree->viewport());
    m_pEmptyLine->setWordWrap(true);
    m_pEmptyLine->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(m_tree->viewport()))->addWidget(m_pEmptyLine);
    m_pEmptyLine->hide();

    // m_pLayout does not exist yet, so StartSearch skips the search note; the note is shown right
    // after the layout is built.
    StartSearch();

    m_pLayout = new CFinderLayout(*this, m_settings);
    m_pLayout->ShowSearchNote(*m_pSocket);

    connect(m_tree, &CUnitTreeView::SelChanged, this, &CTorvikDlg::OnSelchangedTree);
    // The keys move through the units from the start.
    m_tree->setFocus();
    OnClicked(IDC_SEARCH_AGAIN, [this] { OnSearchAgain(); });
    OnClicked(IDC_PING_DEVICE, [this] { OnPingDevice(); });
    OnClicked(IDC_LAUNCH_WEBPAGE, [this] { OnLaunchWebpage(); });

    m_pMenu = new CUnitMenu(*this, *m_options.launcher);
    m_pBootCheck = new CBootCheck(m_tree, this);
    // A boot check's result belongs on a node's line, so the model is told that the node changed.
    connect(m_pBootCheck, &CBootCheck::Changed, this,
            [this](const UnitNode* node) { m_model.NodeChanged(*node); });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, m_pMenu, &CUnitMenu::Popup);
    connect(m_tree, &QTreeView::doubleClicked, this, [this] { ShowProperties(); });
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this,
            [this] { OnSearchAgain(); });
    if (m_pMemory)
        connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, m_tree,
                &CUnitTreeView::EditLabel);
    // The context menu of the selected unit from the keyboard where there is no Menu key.
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this), &QShortcut::activated,
            m_pMenu, &CUnitMenu::PopupAtCaret);
    // As a widget shortcut, Ctrl+C copies the selected unit's line only while the tree has focus.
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
    DDX_Control(pDX, IDC_LAUNCH_WEBPAGE, m_btnLaunchWebpage);
    DDX_Control(pDX, IDC_PING_DEVICE, m_btnPingDevice);
    DDX_Text(pDX, IDC_SSID, m_strSsid);
    DDX_Text(pDX, IDC_WEP, m_strWep);
}

void CTorvikDlg::OnSysCommand(unsigned nID, long lParam) {
    // The low four bits are masked off before comparing, so each command ID must have them clear;
    // 0x0100 does.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        if (m_runAboutBox) {
            m_runAboutBox();
        } else {
            CAboutDlg about(this);
            about.DoModal();
        }
        return;
    }
    // Before the socket exists the command falls through to the base.
    if ((nID & 0xFFF0) == IDM_SEARCHTARGETS && m_pSocket) {
        EditSearchTargets(m_settings, *m_pSocket, this);
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

void CTorvikDlg::StartSearch() {
    // Search again stays disabled until the last tick of this search.
    m_btnSearchAgain->setEnabled(false);
    if (m_pEmptyLine)
        m_pEmptyLine->hide();
    m_pSocket->SendQuery();
    if (m_pLayout)
        m_pLayout->ShowSearchNote(*m_pSocket);
    // An earlier search's timer is stopped first, so two timers never run at once and the tick
    // count restarts from 0.
    if (m_nTimerId != 0)
        KillTimer(m_nTimerId);
    m_nTimerId = SetTimer(SEARCH_TIMER_ID, m_options.searchPeriodMs);
    m_nTicks = 0;
}

void CTorvikDlg::OnTimer(unsigned) {
    ++m_nTicks;
    // Rebuilt from the model on every tick, so each follow-up carries the units found up to that
    // tick.
    const std::vector<MacTail> entries = CollectMacTails(m_model.List());
    m_pSocket->SendFollowUp(entries);
    if (m_nTicks == SEARCH_TICKS) {
        m_btnSearchAgain->setEnabled(true);
        KillTimer(m_nTimerId);
        m_nTimerId = 0;
        // A unit selected before the search that did not answer again leaves no selection.
        m_reselect.reset();
        if (m_pMemory)
            m_pMemory->SearchEnded(SearchedNames(*m_pSocket));
        // The no-answer line appears only at the last tick; EmptyResultText gives text here
        // because the timer id was just set to 0.
        if (m_model.IsEmpty() && m_pEmptyLine) {
            m_pEmptyLine->setText(EmptyResultText());
            m_pEmptyLine->show();
        }
    }
}

void CTorvikDlg::OnSearchAgain() {
    if (m_pBootCheck)
        m_pBootCheck->Forget();
    // The selection is kept as a key rather than a pointer because Clear removes the node;
    // MergeReply uses the key to select the unit again.
    if (const UnitNode* selected = SelectedNode())
        m_reselect = UnitKey::Of(*selected);
    {
        // The details of the selected unit stay shown while it is searched for again.
        const QSignalBlocker quiet(m_tree);
        m_model.Clear();
    }
    StartSearch();
}

void CTorvikDlg::HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                                std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) {
    // Datagrams that do not decode as a reply are dropped; a decoded reply is tagged with the
    // adapter it came in on before it is merged.
    if (auto reply = DecodeReply(std::span(bytes, length), senderAddrNetworkOrder)) {
        reply->adapter = adapter;
        MergeReply(*reply);
    }
}

void CTorvikDlg::HandleSocketFailure(const std::string&) {
    // SocketFailed reports this flag, which CTorvikApp turns into exit code -1; the detail text is
    // not shown.
    m_bSocketFailed = true;
    AfxMessageBox(QString::fromLatin1(BIND_FAILURE_TEXT));
    EndDialog(-1);
}

void CTorvikDlg::MergeReply(const UnitReply& reply) {
    const MergeOutcome outcome = m_model.Merge(reply);
    // Any decoded reply hides the no-answer line, even one that changes nothing.
    if (m_pEmptyLine)
        m_pEmptyLine->hide();
    // There is nothing to select when the reply changed nothing or the tree is not built yet.
    if (outcome.result == MergeResult::Unchanged || !m_tree)
        return;
    if (m_reselect) {
        ReselectAfterSearch();
        return;
    }
    // The first unit of a list is selected, so that its details show at once.
    if (outcome.result == MergeResult::NewUnit && m_model.Roots().size() == 1)
        m_tree->SelectNode(outcome.node);
}

void CTorvikDlg::ReselectAfterSearch() {
    // A unit that answers from several interfaces is a plain line until its second one does.
    if (UnitNode* exact = m_model.Find(*m_reselect, true)) {
        m_reselect.reset();
        if (exact != SelectedNode())
            m_tree->SelectNode(exact);
    } else if (UnitNode* unit = m_model.Find(*m_reselect, false); unit && !SelectedNode()) {
        m_tree->SelectNode(unit);
    }
}

QString CTorvikDlg::EmptyResultText() const {
    // Empty while a search runs or once any unit has answered; at the last tick of a search with
    // no reply, the timer id is 0 and the model is empty, so the text is given.
    if (!m_model.IsEmpty() || m_nTimerId != 0)
        return {};
    return QStringLiteral("No unit answered. ") +
           QString::fromStdString(m_pSocket->DescribeSearch());
}

UnitNode* CTorvikDlg::SelectedNode() const {
    return m_tree ? m_tree->SelectedNode() : nullptr;
}

void CTorvikDlg::ShowProperties() {
    const UnitNode* node = SelectedNode();
    if (!node)
        return;
    // Only one Properties dialog is open at a time: the earlier one is closed before the new one
    // is made.
    if (m_pProperties)
        m_pProperties->close();
    m_pProperties = new CPropertiesDlg(*node, this);
    if (m_pBootCheck)
        m_pBootCheck->AttachProperties(*m_pProperties, *SelectedNode());
    m_pProperties->show();
}

UnitRoots CTorvikDlg::DisplayedUnits() const {
    return m_tree->Filter().AllUnitsInOrder();
}

void CTorvikDlg::SetAdapterSearched(const std::string& name, bool searched) {
    // Erasing before appending keeps each name at most once: unticking lan1 twice still lists it
    // once, and ticking it removes every copy.
    std::vector<std::string> skipped = m_settings.SkippedAdapters();
    std::erase(skipped, name);
    if (!searched)
        skipped.push_back(name);
    m_settings.SetSkippedAdapters(skipped);
    m_pSocket->SetSkippedAdapters(skipped);
}

// Keypad Escape and Enter carry the keypad modifier, so the test lets them through along with the
// plain keys.
void CTorvikDlg::keyPressEvent(QKeyEvent* event) {
    // The main window ends only by Exit, the close box or Alt+F4: Escape closes dialogs only,
    // and Enter opens the selected unit's Properties.
    if (event->modifiers() == Qt::NoModifier || (event->modifiers() & Qt::KeypadModifier)) {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        // With a button focused, Enter goes to the base instead of opening Properties.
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
    const UnitNode* node = SelectedNode();
    if (!node)
        return;
    m_tree->expand(m_tree->ViewIndexOf(*node));
    const QString tftpFile = UnitText(node->m_record.tftpFile());
    // The WiFi fields show only for a WiFi line that is not a group; the SSID and key are taken
    // from the record's tftp file text.
    const bool wifi = node->m_record.interfaceType() == INTERFACE_TYPE_WIFI && !node->IsGroup();
    m_lblWep->setHidden(!wifi);
    m_editWep->setHidden(!wifi);
    m_editSsid->setHidden(!wifi);
    m_lblSsid->setHidden(!wifi);
    if (wifi)
        SplitSsidAndKey(tftpFile);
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
    // The SSID runs from after the five characters of "SSID:" to the next comma or the end;
    // "SSID:home,WEP:abc" gives start 5, comma 9 and "home".
    const QString ssid = comma < 0 ? text.mid(start) : text.mid(start, comma - start);
    m_editSsid->setText(ssid);
    m_strSsid = ssid;

    // The key itself never reaches the field: a mask of one mark per character would tell its
    // length, so any key shows as the same eight.
    const qsizetype wepAt = text.indexOf(QLatin1String(",WEP:"));
    // A key counts only when text follows the marker: in "SSID:home,WEP:abc" wepAt is 9 and 14 is
    // below the size 17, while "SSID:home,WEP:" has size 14 and shows an empty field.
    const bool hasKey = wepAt >= 0 && wepAt + 5 < text.size();
    const QString shown = hasKey ? QStringLiteral("********") : QString();
    m_editWep->setText(shown);
    m_strWep = shown;
}

void CTorvikDlg::OnLaunchWebpage() {
    RunAction(Action::LaunchWebpage);
}

void CTorvikDlg::OnPingDevice() {
    RunAction(Action::PingDevice);
}

void CTorvikDlg::RunAction(Action action) {
    const UnitNode* node = SelectedNode();
    if (!node) {
        AfxMessageBox(QString::fromLatin1(NO_SELECTION_TEXT));
        return;
    }
    // The effective address is written from its four octets in order as dotted decimal.
    const auto o = Ipv4Octets(GetEffectiveAddress(*node));
    const QString address =
        QString::asprintf("%d.%d.%d.%d", int(o[0]), int(o[1]), int(o[2]), int(o[3]));
    if (action == Action::LaunchWebpage)
        OpenWebPageOrSay(*m_options.launcher, address);
    else
        m_options.launcher->PingDevice(address);
}

} // namespace lumvard
