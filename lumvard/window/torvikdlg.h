#pragma once

#include "findersettings.h"
#include "ivelmorasocketowner.h"
#include "platform/dialog.h"
#include "platform/treectrl.h"
#include "propertiesdlg.h"
#include "unitexport.h"
#include "unitlist.h"
#include "unittreeview.h"
#include "velmorasocket.h"

#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class CIPAddressCtrl;
}

namespace lumvard {

class IUnitLauncher;

class CUnitMenu;
class CBootCheck;
class CFinderLayout;

struct TorvikOptions {
    VelmoraSettings network;
    // Period of the search timer; tests that drive the ticks themselves make it long.
    unsigned searchPeriodMs = 1500;
    IUnitLauncher* launcher = nullptr; // nullptr: the desktop's browser and a ping window
    QString settingsFile;              // empty: CFinderSettings' default place
    bool showKeys = false;             // Save list writes the WiFi keys in clear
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
    void ShowAdvanced(int nCmdShow);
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
    // Opens the Properties view of the selected unit (nothing when none is selected).
    void ShowProperties();
    CPropertiesDlg* Properties() const { return m_pProperties; }
    // The root units in the order shown.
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
    platform::CTreeCtrl* m_tree = nullptr;
    QPushButton* m_btnLaunchWebpage = nullptr;
    QComboBox* m_cmbMonitorPort = nullptr;
    QCheckBox* m_chkBootToApp = nullptr;
    QLineEdit* m_editBootDelay = nullptr;
    QComboBox* m_cmbTrapMode = nullptr;
    QLineEdit* m_editTftpFile = nullptr;
    platform::CIPAddressCtrl* m_ipAddress = nullptr;
    platform::CIPAddressCtrl* m_ipTftpServer = nullptr;
    platform::CIPAddressCtrl* m_ipMask = nullptr;
    platform::CIPAddressCtrl* m_ipGateway = nullptr;
    platform::CIPAddressCtrl* m_ipDns = nullptr;
    QPushButton* m_btnBasic = nullptr;
    QPushButton* m_btnPingDevice = nullptr;
    QGroupBox* m_grpAdvanced = nullptr;

    // The values exchanged with the detail controls.
    QString m_strBaudRate;
    int m_bBootToApp = 1;
    int m_bBootQuietly = 1;
    QString m_strTftpFile;
    std::uint8_t m_nBootDelay = 0;
    QString m_strMonitorPort;
    QString m_strTrapMode;
    QString m_strSsid;
    QString m_strWep;

    QPixmap m_hIcon;
    std::unique_ptr<VelmoraSocket> m_pSocket;
    UnitList m_unitList;
    platform::CImageList m_stateImages;
    unsigned m_nTimerId = 0;
    int m_nTicks = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Action { LaunchWebpage, PingDevice };
    void RunAction(Action action);
    void SplitSsidAndKey(const QString& text);

    TorvikOptions m_options;
    CUnitTreeView m_treeView;
    bool m_bSocketFailed = false;
    CFinderSettings m_settings;
    CUnitMenu* m_pMenu = nullptr;
    CBootCheck* m_pBootCheck = nullptr;
    CFinderLayout* m_pLayout = nullptr;
    QLabel* m_pEmptyLine = nullptr;
    QPointer<CPropertiesDlg> m_pProperties;
};

} // namespace lumvard
