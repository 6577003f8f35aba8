#pragma once

#include "findersettings.h"
#include "ivelmorasocketowner.h"
#include "platform/dialog.h"
#include "propertiesdlg.h"
#include "unitexport.h"
#include "unitmodel.h"
#include "unittreeview.h"
#include "velmorasocket.h"

#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvard {

class IUnitLauncher;

class CUnitMenu;
class CEventListView;
class CFinderMemory;
class CBootCheck;
class CFinderLayout;

struct TorvikOptions {
    VelmoraSettings network;
    // Period of the search timer; tests that drive the ticks themselves make it long.
    unsigned searchPeriodMs = 1500;
    IUnitLauncher* launcher = nullptr; // nullptr: the desktop's browser and a ping window
    QString settingsFile;              // empty: CFinderSettings' default place
    bool showKeys = false;             // Save list writes the WiFi keys in clear
    QString dataFolder;                // the remembered units and labels; empty: none kept
};

// The finder's main window: the unit tree, the search cycle, the details of the selected
// unit and the two actions on it.
class CTorvikDlg : public platform::CDialog, public IVelmoraSocketOwner {
    Q_OBJECT
public:
    static constexpr unsigned SEARCH_TIMER_ID = 1;
    static constexpr int SEARCH_TICKS = 3;

    explicit CTorvikDlg(TorvikOptions options = {}, QWidget* parent = nullptr);
    ~CTorvikDlg() override;

    bool OnInitDialog() override;
    void DoDataExchange(platform::CDataExchange* pDX) override;
    void OnSysCommand(unsigned nID, long lParam) override;
    QPixmap OnQueryDragIcon() const { return m_hIcon; }

    // The search cycle.
    void StartSearch();
    void OnTimer(unsigned nIDEvent) override;
    void OnSearchAgain();

    // The socket's owner.
    void HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                        std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) override;
    void HandleSocketFailure(const std::string& detail) override;
    void MergeReply(const UnitReply& reply);

    // Details and actions.
    void OnSelchangedTree();
    void OnLaunchWebpage();
    void OnPingDevice();

    // The selected unit, or nullptr.
    UnitNode* SelectedNode() const;
    // The units that answered; the tree, the list mode and the exports read it.
    CUnitModel& Model() { return m_model; }
    // Opens the Properties view of the selected unit (nothing when none is selected).
    void ShowProperties();
    CPropertiesDlg* Properties() const { return m_pProperties; }
    // The units in the order shown, also those the filter hides.
    UnitRoots DisplayedUnits() const;
    // The adapters the user switched off in "Search on"; kept between runs.
    std::vector<std::string> SkippedAdapters() const { return m_settings.SkippedAdapters(); }
    void SetAdapterSearched(const std::string& name, bool searched);
    // "No unit answered. ..." shown where the list would be, or empty.
    QString EmptyResultText() const;
    CUnitMenu* Menu() const { return m_pMenu; }
    // The boot-file checks of the listed units.
    CBootCheck* BootCheck() const { return m_pBootCheck; }
    // The window's size, filter and note (see CFinderLayout).
    CFinderLayout* Layout() const { return m_pLayout; }
    // What the finder remembers; nullptr without a data folder.
    CFinderMemory* Memory() const { return m_pMemory; }
    CEventListView* EventList() const { return m_pEvents; }
    // "303 answering, 2 missing", above the tree.
    QLabel* CountLine() const { return m_pCount; }
    // Drops the unit from the remembered ones.
    void ForgetUnit(const UnitNode& node);
    // Started with --show-keys: exports carry the WiFi keys in clear.
    bool ShowsKeys() const { return m_options.showKeys; }

    // True when the socket could not be set up; the program then ends with status -1.
    bool SocketFailed() const { return m_bSocketFailed; }
    // Stands for the About box's modal run; tests replace it to see it asked for.
    std::function<void()> m_runAboutBox;

    // Control members, bound by DoDataExchange.
    QPushButton* m_btnSearchAgain = nullptr;
    QLabel* m_lblWep = nullptr;
    QLineEdit* m_editWep = nullptr;
    QLineEdit* m_editSsid = nullptr;
    QLabel* m_lblSsid = nullptr;
    QPushButton* m_btnLaunchWebpage = nullptr;
    QPushButton* m_btnPingDevice = nullptr;
    CUnitTreeView* m_tree = nullptr;

    // The WiFi settings of the selected interface.
    QString m_strSsid;
    QString m_strWep;

    QPixmap m_hIcon;
    std::unique_ptr<VelmoraSocket> m_pSocket;
    unsigned m_nTimerId = 0;
    int m_nTicks = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Action { LaunchWebpage, PingDevice };
    void RunAction(Action action);
    void SplitSsidAndKey(const QString& text);
    void ReselectAfterSearch();
    void SetUpTreeArea();
    void ShowMemory();

    TorvikOptions m_options;
    CUnitModel m_model;
    // The unit selected when Search again was pressed, until it answers again.
    std::optional<UnitKey> m_reselect;
    bool m_bSocketFailed = false;
    CFinderSettings m_settings;
    CUnitMenu* m_pMenu = nullptr;
    CBootCheck* m_pBootCheck = nullptr;
    CFinderLayout* m_pLayout = nullptr;
    QLabel* m_pEmptyLine = nullptr;
    QPointer<CPropertiesDlg> m_pProperties;
    CFinderMemory* m_pMemory = nullptr;
    CEventListView* m_pEvents = nullptr;
    QLabel* m_pCount = nullptr;
};

} // namespace lumvard
