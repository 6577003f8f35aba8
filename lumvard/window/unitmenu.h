#pragma once

// The unit tree's context menu and the actions behind it: copying, the web page and ping at the
// configured or the answering address, Properties, searching, the adapters searched, saving.

#include <QObject>
#include <QString>

class QMenu;
class QPoint;

namespace lumvard {

class CTorvikDlg;
class IUnitLauncher;
class UnitNode;

// Opens "http://ADDRESS"; says so in a message box when no browser could be started.
void OpenWebPageOrSay(IUnitLauncher& launcher, const QString& address);

class CUnitMenu : public QObject {
    Q_OBJECT
public:
    CUnitMenu(CTorvikDlg& dlg, IUnitLauncher& launcher);

    // Fills `menu` for `node` (nullptr: the parts that need no unit).
    void Build(QMenu& menu, const UnitNode* node);
    // Shows the menu for the item at `pos` in the tree's viewport.
    void Popup(const QPoint& pos);
    // Shows the menu for the current item, below it (Shift+F10).
    void PopupAtCaret();

    static void CopyAddress(const UnitNode& node);
    static void CopyMac(const UnitNode& node);
    static void CopyLine(const UnitNode& node);
    // Asks for a file and writes the list as CSV or JSON; a message box says when it fails.
    void SaveList();

private:
    void AddAdapterMenu(QMenu& menu);
    // Label and Forget, for the unit of the line.
    void AddMemoryActions(QMenu& menu, const UnitNode& node);

    CTorvikDlg& m_dlg;
    IUnitLauncher& m_launcher;
};

} // namespace lumvard
