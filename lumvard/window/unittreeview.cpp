#include "unittreeview.h"

#include "unitcolumns.h"

namespace lumvard {
namespace {
platform::HTREEITEM Item(TreeItemHandle handle) {
    return static_cast<platform::HTREEITEM>(handle);
}

CUnitItem* UnitItem(TreeItemHandle handle) {
    return dynamic_cast<CUnitItem*>(Item(handle));
}
} // namespace

// The label's parts go into the columns once the item knows its node (SetItemData).
TreeItemHandle CUnitTreeView::InsertItem(const std::string& text, TreeItemHandle parent) {
    auto* item = new CUnitItem();
    item->setText(COLUMN_ADDRESS, QString::fromStdString(text));
    if (parent)
        Item(parent)->addChild(item);
    else
        m_pTree->addTopLevelItem(item);
    return item;
}

void CUnitTreeView::SetItemText(TreeItemHandle item, const std::string&) {
    RefreshItem(item);
}

void CUnitTreeView::SetItemStateImage(TreeItemHandle item, int index) {
    m_pTree->SetItemState(Item(item), platform::INDEXTOSTATEIMAGEMASK(static_cast<unsigned>(index)),
                          platform::TVIS_STATEIMAGEMASK);
}

void CUnitTreeView::SetItemData(TreeItemHandle item, UnitNode* node) {
    m_pTree->SetItemData(Item(item), reinterpret_cast<std::uintptr_t>(node));
    if (CUnitItem* unitItem = UnitItem(item))
        unitItem->SetNode(node);
    if (QTreeWidgetItem* parent = Item(item)->parent())
        if (CUnitItem* group = dynamic_cast<CUnitItem*>(parent))
            group->Refresh();
}

void CUnitTreeView::SelectCaretItem(TreeItemHandle item) {
    m_pTree->SelectItem(Item(item));
}

void CUnitTreeView::DeleteAllItems() {
    m_pTree->DeleteAllItems();
}

void CUnitTreeView::RefreshItem(TreeItemHandle item) {
    if (CUnitItem* unitItem = UnitItem(item))
        unitItem->Refresh();
    // A group's state counts its interfaces and follows them.
    if (QTreeWidgetItem* parent = Item(item)->parent())
        if (CUnitItem* group = dynamic_cast<CUnitItem*>(parent))
            group->Refresh();
}

} // namespace lumvard
