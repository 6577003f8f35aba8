#pragma once

#include "platform/dialogtemplate.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QAction;

namespace platform {

class CDataExchange;

// A dialog window built from a template: controls placed in dialog units, found by id,
// tab order as in the template; value exchange, window timers and a command hook for the
// About entry of the system menu (on other platforms than Windows: the context menu).
class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(const DialogTemplate& tpl, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the controls (once) and runs OnInitDialog without a modal loop; gives false
    // when the initialisation ended the dialog. DoModal calls it when needed.
    bool Create();
    // Runs the dialog modally and gives the result passed to EndDialog.
    int DoModal();
    void EndDialog(int nResult);
    bool IsEnded() const { return m_bEnded; }
    int ModalResult() const { return m_nModalResult; }

    virtual bool OnInitDialog(); // runs UpdateData(false)
    virtual void OnOK();         // UpdateData(true), then EndDialog(IDOK) if it succeeded
    virtual void OnCancel();     // EndDialog(IDCANCEL)

    QWidget* GetDlgItem(int nID) const;
    template <class T> T* GetDlgItemAs(int nID) const { return qobject_cast<T*>(GetDlgItem(nID)); }
    const DialogTemplate& Template() const { return m_template; }
    QSize GetBaseUnits() const { return m_baseUnits; }
    QRect MapDialogRect(const QRect& dialogUnits) const;
    // Shows or hides a control with a show command (SW_HIDE or a showing one).
    void ShowControl(int nID, int nCmdShow);

    // Moves all values towards the controls (false) or from them (true). While it runs,
    // change notifications of the dialog's own controls are not delivered.
    bool UpdateData(bool bSaveAndValidate = true);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Window timers: OnTimer receives nIDEvent on every period. SetTimer gives nIDEvent
    // (0 on failure) and restarts a timer that runs under the same id.
    unsigned SetTimer(unsigned nIDEvent, unsigned nElapse);
    bool KillTimer(unsigned nIDEvent);
    bool IsTimerRunning(unsigned nIDEvent) const { return m_timers.count(nIDEvent) != 0; }
    virtual void OnTimer(unsigned nIDEvent);

    // Appends a separator and an item to the system menu (context menu elsewhere); choosing
    // it calls OnSysCommand(nID, 0).
    void AppendSystemMenuItem(unsigned nID, const QString& text);
    QList<QAction*> SystemMenuActions() const { return m_sysMenuActions; }
    // Default handling: SC_CLOSE closes; anything else is left to the window system.
    virtual void OnSysCommand(unsigned nID, long lParam);
    static constexpr unsigned SC_CLOSE_ID = 0xF060;

    // Command handlers, by control id: clicks of buttons and check boxes, text changes of
    // edits and combo boxes.
    void OnClicked(int nID, std::function<void()> handler);
    void OnChange(int nID, std::function<void()> handler);

    void SetIcon(const QPixmap& icon);

    // List entries that the dialog's initialisation adds to combo boxes and list boxes,
    // in the given order, before OnInitDialog runs.
    struct InitData {
        int id;
        std::vector<const char*> entries;
    };
    void SetDialogInitData(std::vector<InitData> data) { m_initData = std::move(data); }

protected:
    void accept() override;
    void reject() override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    void BuildControls();
    void ExecuteDlgInit();
    QWidget* MakeControl(const ControlTemplate& ctl);
    bool NotifyAllowed() const {
        return m_nLockout == 0;
    }

    DialogTemplate m_template;
    QSize m_baseUnits;
    QHash<int, QWidget*> m_controls;
    std::map<unsigned, int> m_timers; // our id -> Qt timer id
    QList<QAction*> m_sysMenuActions;
    std::vector<InitData> m_initData;
    std::map<int, std::function<void()>> m_clickHandlers;
    std::map<int, std::function<void()>> m_changeHandlers;
    bool m_bBuilt = false;
    bool m_bInitialised = false;
    bool m_bEnded = false;
    bool m_bInModalLoop = false;
    int m_nModalResult = 0;
    int m_nLockout = 0;
    bool m_bSysCommandDefault = false;
};

} // namespace platform
