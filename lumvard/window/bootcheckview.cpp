/*
 * Starts boot-file checks for tree nodes through a BootCheckRunner keyed by each node's address.
 * Start writes the plan's request into the node's m_boot marked Checking, and OnFinished later
 * replaces it with the runner's result, emitting Changed for the node and every ancestor. Checks
 * come from shortcuts on the tree's window, from menu actions, from a Properties button or from
 * CheckBootFilesAndWait, which runs an event loop until Idle. Forget cancels the runner and bumps
 * a generation counter, so buttons and rows wired to the old list stop acting. Host facts and
 * plans come through the replaceable m_readHost and m_plan.
 */
#include "bootcheckview.h"

#include "bootcheckexport.h"
#include "propertiesdlg.h"
#include "unitexport.h"
#include "unitmodel.h"
#include "unittreeview.h"

#include <QEventLoop>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

namespace lumvard {

namespace {

const char* const CHECK_TEXT = "Check boot file";
const char* const CHECK_ALL_TEXT = "Check boot files of all units";
QKeySequence CheckKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_B);
}
QKeySequence CheckAllKey() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B);
}

} // namespace

CBootCheck::CBootCheck(CUnitTreeView* tree, QObject* parent, BootCheckRunner::Options options)
    : QObject(parent), m_pTree(tree), m_runner(options) {
    // The runner reports by key, and the key is the node address that Start hands to Check.
    m_runner.SetFinishedHandler(
        [this](const void* key, const BootCheckResult& result) { OnFinished(key, result); });
    connect(&m_runner, &BootCheckRunner::Idle, this, &CBootCheck::Idle);
    if (m_pTree) {
        // The shortcuts are parented to the tree's top-level window, so they live as long as it
        // does and need no menu to be open.
        auto* shortcut = new QShortcut(CheckKey(), m_pTree->window());
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (UnitNode* node = m_pTree->SelectedNode())
                CheckNode(*node);
        });
        auto* all = new QShortcut(CheckAllKey(), m_pTree->window());
        connect(all, &QShortcut::activated, this, [this] { CheckAll(m_pTree->Model().List()); });
    }
}

void CBootCheck::CheckNode(UnitNode& node) {
    CheckNode(node, m_readHost());
}

// A group's own line is never started; only its direct children are, and all of them are planned
// against the same host snapshot.
void CBootCheck::CheckNode(UnitNode& node, const LocalHost& host) {
    if (!node.IsGroup()) {
        Start(node, host);
        return;
    }
    for (UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
        Start(*pIf, host);
}

void CBootCheck::CheckAll(const UnitList& list) {
    // The host is read once, so every unit of the list is planned against one snapshot rather than
    // one read per unit.
    const LocalHost host = m_readHost();
    for (UnitNode* pUnit = list.First(); pUnit != nullptr; pUnit = pUnit->m_pNext)
        CheckNode(*pUnit, host);
}

void CBootCheck::Start(UnitNode& node, const LocalHost& host) {
    // A node whose check is running keeps it: asking again neither restarts the check nor resets
    // the node's state.
    if (m_runner.IsChecking(&node))
        return;
    // The request is stored and marked Checking before the runner starts, so that OnFinished can
    // tell when the record was changed meanwhile. Only a plan without a ready answer shows the
    // Checking state right away.
    const BootPlan plan = m_plan(node, host);
    node.m_boot = plan.request;
    node.m_boot.state = BootCheckState::Checking;
    if (!plan.answer)
        Show(node);
    m_runner.Check(&node, plan);
}

void CBootCheck::OnFinished(const void* key, const BootCheckResult& result) {
    // Only nodes of the current list are ever keys: Forget drops the others' checks.
    auto* node = static_cast<UnitNode*>(const_cast<void*>(key));
    // A record that changed while its check ran (UnitNode::Update) is not judged by it.
    if (node->m_boot.state != BootCheckState::Checking)
        return;
    node->m_boot = result;
    Show(*node);
}

void CBootCheck::Show(const UnitNode& node) {
    // Recurses up the parent chain, so listeners also hear about the unit line above a changed
    // interface.
    emit Changed(&node);
    if (node.m_pParent)
        Show(*node.m_pParent);
}

void CBootCheck::Forget() {
    m_runner.CancelAll();
    // Bumping the generation stops the Properties buttons and row updates that were wired before
    // this call (see AttachProperties).
    ++m_nGeneration;
    emit Forgotten();
}

void CBootCheck::AddMenuActions(QMenu& menu, const UnitNode* node, const UnitList& list) {
    // The menu sees the list read only; the result is kept with the unit all the same.
    if (node)
        menu.addAction(QString::fromLatin1(CHECK_TEXT), CheckKey(), this,
                       [this, node] { CheckNode(*const_cast<UnitNode*>(node)); });
    QAction* all = menu.addAction(QString::fromLatin1(CHECK_ALL_TEXT), CheckAllKey(), this,
                                  [this, &list] { CheckAll(list); });
    // The action stays in the menu but is greyed out while the list has no units.
    all->setEnabled(!list.IsEmpty());
}

void CBootCheck::AttachProperties(CPropertiesDlg& dlg, UnitNode& node) {
    // The QPointer turns null once the dialog is deleted, so the lambdas below can outlive it
    // without touching it.
    QPointer<CPropertiesDlg> pDlg(&dlg);
    const UnitNode* shown = &node;
    auto showRow = [pDlg, shown] {
        if (!pDlg)
            return;
        const QString line = BootCheckLine(*shown);
        // Shows everything after the first ": " of the export line, or "not checked" when that
        // line is empty.
        pDlg->SetRow(QStringLiteral("boot file check"),
                     line.isEmpty() ? QStringLiteral("not checked")
                                    : line.section(QStringLiteral(": "), 1));
    };
    showRow();
    QPushButton* button = dlg.AddButton(QString::fromLatin1(CHECK_TEXT));
    // Captured at attach time: a click or a Changed signal acts only while no Forget has happened
    // since, which keeps the captured node reference from being used after the list is emptied.
    const unsigned generation = m_nGeneration;
    connect(button, &QPushButton::clicked, this, [this, &node, generation] {
        if (generation == m_nGeneration)
            CheckNode(node);
    });
    // The unit is gone after Search again: nothing more to check or show for it.
    connect(this, &CBootCheck::Forgotten, button, [pDlg, button] {
        button->setEnabled(false);
        if (pDlg)
            pDlg->SetRow(QStringLiteral("boot file check"),
                         QStringLiteral("(the list was searched again)"));
    });
    connect(this, &CBootCheck::Changed, &dlg,
            [this, showRow, shown, generation](const UnitNode* changed) {
                if (changed == shown && generation == m_nGeneration)
                    showRow();
            });
}

void CheckBootFilesAndWait(const UnitList& list) {
    // A null tree means no shortcuts are created.
    CBootCheck boot(nullptr);
    QEventLoop loop;
    QObject::connect(&boot, &CBootCheck::Idle, &loop, &QEventLoop::quit);
    boot.CheckAll(list);
    // The loop runs only while checks are still pending; the runner's Idle signal quits it once
    // the last one ends.
    if (boot.Pending() > 0)
        loop.exec();
}

} // namespace lumvard
