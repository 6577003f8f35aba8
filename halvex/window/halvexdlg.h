#pragma once

// Halvex's main window: the read directories, the write directory, the two switches and the
// status line, around the TFTP server it owns; below them the transfers and the log.

#include "browsefield.h"
#include "nameoptions.h"
#include "readdirlist.h"
#include "statusfield.h"
#include "storedsettings.h"
#include "transferfeed.h"

#include "ReadFolderWatch.h"
#include "TftpSocket.h"
#include "TransferObserverTee.h"
#include "platform/dialog.h"

#include <QPixmap>

#include <optional>
#include <string>

class QLineEdit;

namespace platform {
class CListBox;
}

namespace halvex {

class CLogModel;
class CLogView;
class CNameOptionsPanel;
class CServedAddresses;
class CTransferModel;
class CTransferPanel;
class CUnitModel;
class CUnitPanel;
class IFolderChooser;

class CHalvexDlg : public platform::CDialog {
    Q_OBJECT
public:
    // nPort: where the server listens. pChooser: who picks directories (null: the user).
    explicit CHalvexDlg(quint16 nPort = TFTP_PORT, IFolderChooser* pChooser = nullptr);
    ~CHalvexDlg() override;

    void LoadSettings();
    // On failure the settings stay in this window and a message box (or, without bShowBox,
    // standard error) names the file.
    bool SaveSettings(bool bShowBox = true);

    bool OnInitDialog() override;
    void DoDataExchange(platform::CDataExchange* pDX) override;
    void OnSysCommand(unsigned nID, long lParam) override;
    // Takes all values from the controls, then closes the window for good.
    void DestroyWindow();

    // Exit and the close box ask first while transfers run; the server then tells every client
    // that it is shutting down. Escape and Enter close nothing.
    void OnOK() override;
    void OnCancel() override;
    // For a signal to end the program: no question, the transfers end as when confirmed.
    void CloseWithoutAsking() { m_bAskBeforeClosing = false; }

    void OnAddDir();
    void OnRemoveDir();
    void OnMoveDir(int nStep);
    void OnSettingChanged();
    void OnNegotiateOptions();
    void OnAbout();

    // What the settings store and the tests look at.
    const std::string& WriteDir() const { return m_strWriteDir; }
    int EnableWrite() const { return m_bEnableWrite; }
    int RunMinimized() const { return m_bRunMinimized; }
    int NegotiateOptions() const { return m_bNegotiateOptions; }
    const ReadDirArray& ReadDirs() const { return m_readDirs; }
    TftpSocket& Socket() { return m_socket; }
    // Who the clients are, and who else hears every transfer event (the history); before the
    // window opens; both borrowed, either may be null.
    void SetTransferWitnesses(IClientDirectory* pDirectory, ITransferObserver* pHistory) {
        m_pDirectory = pDirectory;
        m_pHistory = pHistory;
    }
    // Files of the program's own (its history) that no upload may replace.
    void SetKeptFiles(std::vector<std::string> keptFiles) { m_keptFiles = std::move(keptFiles); }
    CBrowseField& WriteDirField() { return m_writeDirField; }
    CTransferModel& Transfers() { return *m_pTransferModel; }
    CLogModel& Log() { return *m_pLogModel; }
    CTransferPanel* TransferPanel() const { return m_pTransferPanel; }
    // The board: one row per unit. The program fills it from the history at start and names
    // its units as the unit directory learns them.
    CUnitModel& Units() { return *m_pUnitModel; }
    CUnitPanel* UnitPanel() const { return m_pUnitPanel; }
    CLogView* LogView() const { return m_pLogView; }
    CServedAddresses* Addresses() const { return m_pAddresses; }
    // The upload policy, the remap rules file and the lookup switches.
    CNameOptionsPanel* NameOptions() const { return m_pNameOptions; }
    // Where "<< ADD" opens the chooser.
    std::string SearchStart() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    QLineEdit* m_editStatus = nullptr;
    CStatusField m_statusField;
    platform::CListBox* m_lstDirs = nullptr;
    std::string m_strWriteDir;
    int m_bEnableWrite = 0;
    int m_bRunMinimized = 0;
    int m_bNegotiateOptions = 0;
    // As the store had them when the window opened; the window has no field for them.
    TransferLimits m_limits;
    CBrowseField m_writeDirField;
    ReadDirArray m_readDirs;
    // Serves a copy of the settings on a thread of its own; each change is passed to it.
    TftpSocket m_socket;
    std::string m_strLastSearchDir;
    QPixmap m_hIcon;
    IFolderChooser* m_pChooser;
    // Start Minimized waits for the first paint: the window manager has mapped the window then.
    bool m_bMinimizeWhenMapped = false;
    // Children of the window; the feed is taken from the engine before it goes.
    CLogModel* m_pLogModel;
    CTransferModel* m_pTransferModel;
    CUnitModel* m_pUnitModel;
    CTransferFeed m_transferFeed;
    IClientDirectory* m_pDirectory = nullptr;
    ITransferObserver* m_pHistory = nullptr;
    std::optional<TransferObserverTee> m_observers;
    std::vector<std::string> m_keptFiles;
    CTransferPanel* m_pTransferPanel = nullptr;
    CUnitPanel* m_pUnitPanel = nullptr;
    CLogView* m_pLogView = nullptr;
    CServedAddresses* m_pAddresses = nullptr;
    CNameOptions m_nameOptions;
    CNameOptionsPanel* m_pNameOptions = nullptr;
    CReadDirList m_dirList;
    // Says in the log and the status field when a read folder goes or comes back.
    ReadFolderWatch m_folderWatch;
    bool m_bAskBeforeClosing = true;
    bool m_bClosing = false;

    void BuildViews();
    void ShowServing(bool bServing);
    // True when the window may close; the server has then shut down.
    bool MayClose();
    void CheckWriteSettings(const std::string& strOldDir, int bOldEnable);
    ServerSettings ServedSettings() const;
    bool m_bSinglePort = false;                 // read at start only
    std::vector<std::string> m_listenAddresses; // read at start only
    void PassSettings();
    void OnReadFolderChange(LogLevel level, const std::string& strText);
    // "Option negotiation enabled": a switch's new state, for the log.
    void LogSwitch(int nID, const char* pName);
    // A remap file that cannot be used: the status line, then a message box once the window is up.
    void OnRemapProblem(const QString& strText);
};

} // namespace halvex
