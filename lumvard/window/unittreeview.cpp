#include "unittreeview.h"

#include "unitexport.h"

namespace lumvard {
namespace {
platform::HTREEITEM Item(TreeItemHandle handle) {
    return static_cast<platform::HTREEITEM>(handle);
}

// As rich text, so that a long hint wraps instead of running off the screen.
QString ToolTip(const UnitNode* node) {
    const QString text = node ? UnitToolTip(*node) : QString();
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}
} // namespace

TreeItemHandle CUnitTreeView::InsertItem(const std::string& text, TreeItemHandle parent) {
    return m_pTree->InsertItem(QString::fromLatin1(text), Item(parent));
}

void CUnitTreeView::SetItemText(TreeItemHandle item, const std::string& text) {
    m_pTree->SetItemText(Item(item), QString::fromLatin1(text));
    if (const auto* node = reinterpret_cast<const UnitNode*>(m_pTree->GetItemData(Item(item))))
        Item(item)->setToolTip(0, ToolTip(node));
}

void CUnitTreeView::SetItemStateImage(TreeItemHandle item, int index) {
    m_pTree->SetItemState(Item(item), platform::INDEXTOSTATEIMAGEMASK(static_cast<unsigned>(index)),
                          platform::TVIS_STATEIMAGEMASK);
}

void CUnitTreeView::SetItemData(TreeItemHandle item, UnitNode* node) {
    m_pTree->SetItemData(Item(item), reinterpret_cast<std::uintptr_t>(node));
    Item(item)->setToolTip(0, ToolTip(node));
}

void CUnitTreeView::SelectCaretItem(TreeItemHandle item) {
    m_pTree->SelectItem(Item(item));
}

void CUnitTreeView::DeleteAllItems() {
    m_pTree->DeleteAllItems();
}

} // namespace lumvard
