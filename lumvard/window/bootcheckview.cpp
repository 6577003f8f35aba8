#include "bootcheckview.h"

#include "bootcheckexport.h"
#include "memoryunittree.h"
#include "platform/treectrl.h"
#include "propertiesdlg.h"
#include "unitexport.h"

#include <QEventLoop>
#include <QMenu>
#include <QPainter>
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

// The sign's colour on the mark's white disc, which stands out on green and red state images.
QColor MarkColour(BootCheckState state) {
    switch (state) {
    case BootCheckState::Served:
        return QColor(0x0A, 0x7A, 0x2A);
    case BootCheckState::NoFile:
        return QColor(0x70, 0x70, 0x70);
    case BootCheckState::Checking:
        return QColor(0xD0, 0x90, 0x00);
    default:
        return QColor(0xC0, 0x00, 0x00);
    }
}

QString RichToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

} // namespace

QPixmap MarkStateImage(const QPixmap& stateImage, BootCheckState state) {
    QPixmap marked = stateImage;
    if (marked.isNull() || state == BootCheckState::NotChecked)
        return marked;
    QPainter painter(&marked);
    const int w = marked.width();
    const int h = marked.height();
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(w - 10, h - 10, 9, 9));
    // The sign in solid pixels, so that it stays crisp at 16 pixels.
    const QColor colour = MarkColour(state);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap));
    const int cx = w - 6;
    const int cy = h - 6;
    switch (state) {
    case BootCheckState::Served:
        painter.drawLine(cx - 2, cy, cx - 1, cy + 1);
        painter.drawLine(cx - 1, cy + 1, cx + 2, cy - 2);
        break;
    case BootCheckState::NoFile:
        painter.drawLine(cx - 2, cy, cx + 2, cy);
        break;
    case BootCheckState::Checking:
        painter.fillRect(QRect(cx - 1, cy - 1, 3, 3), colour);
        break;
    default:
        painter.drawLine(cx - 2, cy - 2, cx + 2, cy + 2);
        painter.drawLine(cx - 2, cy + 2, cx + 2, cy - 2);
        break;
    }
    return marked;
}

CBootCheck::CBootCheck(platform::CTreeCtrl* tree, QObject* parent, BootCheckRunner::Options options)
    : QObject(parent), m_pTree(tree), m_runner(options) {
    m_runner.SetFinishedHandler(
        [this](const void* key, const BootCheckResult& result) { OnFinished(key, result); });
    connect(&m_runner, &BootCheckRunner::Idle, this, &CBootCheck::Idle);
    if (m_pTree) {
        auto* shortcut = new QShortcut(CheckKey(), m_pTree->window());
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (platform::HTREEITEM item = m_pTree->GetSelectedItem())
                if (auto* node = reinterpret_cast<UnitNode*>(m_pTree->GetItemData(item)))
                    CheckNode(*node);
        });
        auto* all = new QShortcut(CheckAllKey(), m_pTree->window());
        connect(all, &QShortcut::activated, this, [this] {
            const LocalHost host = m_readHost();
            for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
                if (auto* node =
                        reinterpret_cast<UnitNode*>(m_pTree->GetItemData(m_pTree->topLevelItem(i))))
                    CheckNode(*node, host);
        });
    }
}

void CBootCheck::CheckNode(UnitNode& node) {
    CheckNode(node, m_readHost());
}

void CBootCheck::CheckNode(UnitNode& node, const LocalHost& host) {
    if (!node.IsGroup()) {
        Start(node, host);
        return;
    }
    for (UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
        Start(*pIf, host);
}

void CBootCheck::CheckAll(const UnitList& list) {
    const LocalHost host = m_readHost();
    for (UnitNode* pUnit = list.First(); pUnit != nullptr; pUnit = pUnit->m_pNext)
        CheckNode(*pUnit, host);
}

void CBootCheck::Start(UnitNode& node, const LocalHost& host) {
    if (m_runner.IsChecking(&node))
        return;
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
    if (m_pTree && node.m_hItem) {
        auto* item = static_cast<platform::HTREEITEM>(node.m_hItem);
        const unsigned index = m_pTree->GetItemState(item, platform::TVIS_STATEIMAGEMASK) >> 12;
        if (const platform::CImageList* images = m_pTree->GetStateImageList(); images && index)
            item->setIcon(0, QIcon(MarkStateImage(images->GetImage(static_cast<int>(index)),
                                                  WorstBootCheck(node))));
        item->setToolTip(0, RichToolTip(UnitToolTip(node)));
    }
    emit Changed(&node);
    if (node.m_pParent)
        Show(*node.m_pParent);
}

void CBootCheck::Forget() {
    m_runner.CancelAll();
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
    all->setEnabled(!list.IsEmpty());
}

void CBootCheck::AttachProperties(CPropertiesDlg& dlg, UnitNode& node) {
    QPointer<CPropertiesDlg> pDlg(&dlg);
    const UnitNode* shown = &node;
    auto showRow = [pDlg, shown] {
        if (!pDlg)
            return;
        const QString line = BootCheckLine(*shown);
        pDlg->SetRow(QStringLiteral("boot file check"),
                     line.isEmpty() ? QStringLiteral("not checked")
                                    : line.section(QStringLiteral(": "), 1));
    };
    showRow();
    QPushButton* button = dlg.AddButton(QString::fromLatin1(CHECK_TEXT));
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

void CheckBootFilesAndWait(const MemoryUnitTree& tree) {
    CBootCheck boot(nullptr);
    QEventLoop loop;
    QObject::connect(&boot, &CBootCheck::Idle, &loop, &QEventLoop::quit);
    for (const auto& root : tree.Roots())
        boot.CheckNode(*root->node);
    if (boot.Pending() > 0)
        loop.exec();
}

} // namespace lumvard
