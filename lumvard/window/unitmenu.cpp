/*
 * Builds the unit tree's context menu and runs its actions against the dialog, the launcher and
 * the clipboard. Popup and PopupAtCaret find the line and make it current, then hand it to Build.
 * Build adds the per-unit items only when there is a line, then the items that need none:
 * searching, the adapters to search on, saving and the dialog's system actions. Each item is a
 * lambda that calls back into the dialog or the launcher when chosen. The menu is shown with exec
 * and lives only while it is open.
 */
#include "unitmenu.h"

#include "bootcheckview.h"
#include "iunitlauncher.h"
#include "platform/messagebox.h"
#include "torvikdlg.h"
#include "torvikresources.h"
#include "unitcolumns.h"
#include "unitexport.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>

#include <algorithm>

namespace lumvard {

void OpenWebPageOrSay(IUnitLauncher& launcher, const QString& address) {
    const QString url = QStringLiteral("http://") + address;
    if (!launcher.OpenWebPage(url))
        platform::AfxMessageBox(
            QStringLiteral("No web browser could be started to open %1.\nInstall one, or open "
                           "the address in a browser yourself.")
                .arg(url));
}

// Parenting to the dialog ties this object's lifetime to it; the lambdas below are connected with
// this object as their context.
CUnitMenu::CUnitMenu(CTorvikDlg& dlg, IUnitLauncher& launcher)
    : QObject(&dlg), m_dlg(dlg), m_launcher(launcher) {}

void CUnitMenu::CopyAddress(const UnitNode& node) {
    QApplication::clipboard()->setText(DottedAddress(GetEffectiveAddress(node)));
}

void CUnitMenu::CopyMac(const UnitNode& node) {
    QApplication::clipboard()->setText(MacText(node.m_record.mac()));
}

void CUnitMenu::CopyLine(const UnitNode& node) {
    QApplication::clipboard()->setText(CopyLineText(node));
}

void CUnitMenu::Build(QMenu& menu, const UnitNode* node) {
    if (node) {
        const UnitNode& unit = *node;
        // Both addresses are formatted once. When they are equal, the "answered from" items are
        // left out, so a unit that answered from its own address gets a single web page item and a
        // single ping item.
        const QString address = DottedAddress(GetEffectiveAddress(unit));
        const QString sender = DottedAddress(unit.m_nSenderAddr);
        menu.addAction(QStringLiteral("Copy address"), this, [&unit] { CopyAddress(unit); });
        menu.addAction(QStringLiteral("Copy MAC address"), this, [&unit] { CopyMac(unit); });
        menu.addAction(QStringLiteral("Copy line"), QKeySequence::Copy, this,
                       [&unit] { CopyLine(unit); });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Open web page"), this,
                       [this, address] { OpenWebPageOrSay(m_launcher, address); });
        if (sender != address)
            menu.addAction(QStringLiteral("Open web page %1 (answered from)").arg(sender), this,
                           [this, sender] { OpenWebPageOrSay(m_launcher, sender); });
        menu.addAction(QStringLiteral("Ping"), this,
                       [this, address] { m_launcher.PingDevice(address); });
        if (sender != address)
            menu.addAction(QStringLiteral("Ping %1 (answered from)").arg(sender), this,
                           [this, sender] { m_launcher.PingDevice(sender); });
        menu.addSeparator();
        // With a line, the boot check items get the node; without one they are added further down
        // with nullptr, so they appear once either way.
        if (CBootCheck* boot = m_dlg.BootCheck())
            boot->AddMenuActions(menu, node, m_dlg.Model().List());
        menu.addAction(QStringLiteral("Properties"), QKeySequence(Qt::Key_Return), this,
                       [this] { m_dlg.ShowProperties(); });
        if (m_dlg.Memory())
            AddMemoryActions(menu, unit);
        menu.addSeparator();
    }
    if (CBootCheck* boot = m_dlg.BootCheck(); boot && !node)
        boot->AddMenuActions(menu, nullptr, m_dlg.Model().List());
    menu.addAction(QStringLiteral("Search again"), QKeySequence(Qt::Key_F5), this,
                   [this] { m_dlg.OnSearchAgain(); });
    AddAdapterMenu(menu);
    menu.addAction(QStringLiteral("Save list..."), this, [this] { SaveList(); });
    // The About item, after its own separator.
    menu.addActions(m_dlg.SystemMenuActions());
}

void CUnitMenu::AddMemoryActions(QMenu& menu, const UnitNode& node) {
    // An interface line resolves to its parent unit, so labelling and forgetting act on the whole
    // unit.
    const UnitNode& unit = node.m_pParent ? *node.m_pParent : node;
    menu.addAction(QStringLiteral("Edit label"), QKeySequence(Qt::Key_F2), this, [this, &unit] {
        // EditLabel works on the selected line, so the unit is selected first.
        m_dlg.m_tree->SelectNode(&unit);
        m_dlg.m_tree->EditLabel();
    });
    menu.addAction(QStringLiteral("Forget"), this, [this, &unit] { m_dlg.ForgetUnit(unit); });
}

void CUnitMenu::AddAdapterMenu(QMenu& menu) {
    QMenu* searchOn = menu.addMenu(QStringLiteral("Search on"));
    // Only the adapters SearchableAdapters keeps are offered; with none, a single disabled item
    // says so and no toggles exist.
    const std::vector<Adapter> adapters = SearchableAdapters(ListAdapters());
    if (adapters.empty()) {
        searchOn->addAction(QStringLiteral("(no adapter can broadcast)"))->setEnabled(false);
        return;
    }
    const std::vector<std::string> skipped = m_dlg.SkippedAdapters();
    for (const Adapter& adapter : adapters) {
        QAction* item = searchOn->addAction(QString::fromStdString(
            adapter.Describe() + (adapter.hasCarrier ? "" : " (no carrier)")));
        item->setCheckable(true);
        // Checked means the adapter is not in the dialog's skipped list. The state is set before
        // connect, so this initial setChecked does not call SetAdapterSearched.
        item->setChecked(std::find(skipped.begin(), skipped.end(), adapter.name) == skipped.end());
        // The name is copied for the lambda because `adapters` is gone by the time an item is
        // toggled.
        const std::string name = adapter.name;
        connect(item, &QAction::toggled, this,
                [this, name](bool on) { m_dlg.SetAdapterSearched(name, on); });
    }
}

void CUnitMenu::Popup(const QPoint& pos) {
    // A click on empty space gives nullptr: the current line is kept and the menu holds only the
    // items that need no unit.
    const UnitNode* node = m_dlg.m_tree->NodeAt(m_dlg.m_tree->indexAt(pos));
    // The Properties item passes no node to ShowProperties, so the clicked line is made current
    // first.
    if (node)
        m_dlg.m_tree->SelectNode(node);
    QMenu menu(&m_dlg);
    Build(menu, node);
    menu.exec(m_dlg.m_tree->viewport()->mapToGlobal(pos));
}

void CUnitMenu::PopupAtCaret() {
    const UnitNode* node = m_dlg.SelectedNode();
    QPoint pos;
    // With no current line, pos stays (0,0), the viewport's top-left corner.
    if (node) {
        const QModelIndex index = m_dlg.m_tree->ViewIndexOf(*node);
        // Scrolling first makes visualRect give the line's on-screen place, so the menu opens just
        // below it.
        m_dlg.m_tree->scrollTo(index);
        pos = m_dlg.m_tree->visualRect(index).bottomLeft();
    }
    QMenu menu(&m_dlg);
    Build(menu, node);
    menu.exec(m_dlg.m_tree->viewport()->mapToGlobal(pos));
}

void CUnitMenu::SaveList() {
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        &m_dlg, QStringLiteral("Save list"), QStringLiteral("units.json"),
        QStringLiteral("JSON (*.json);;CSV (*.csv)"), &filter);
    if (path.isEmpty())
        return;
    // Only CSV gets its extension added: "units" saved with the CSV filter becomes "units.csv",
    // while a JSON choice keeps the name as typed.
    if (filter.startsWith(QLatin1String("CSV")) && !path.endsWith(QLatin1String(".csv")))
        path += QStringLiteral(".csv");
    QString error;
    // On failure SaveUnits fills `error`, which the message box shows after the path.
    if (!SaveUnits(path, m_dlg.DisplayedUnits(), error, m_dlg.ShowsKeys()))
        platform::AfxMessageBox(
            QStringLiteral("The list could not be saved to %1: %2").arg(path, error));
}

} // namespace lumvard
