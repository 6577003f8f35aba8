#pragma once

#include "iunittree.h"
#include "platform/treectrl.h"

namespace lumvard {

// The unit list's tree operations on the window's tree view.
class CUnitTreeView final : public IUnitTree {
public:
    explicit CUnitTreeView(platform::CTreeCtrl* tree = nullptr) : m_pTree(tree) {}
    void Attach(platform::CTreeCtrl* tree) { m_pTree = tree; }

    TreeItemHandle InsertItem(const std::string& text, TreeItemHandle parent) override;
    void SetItemText(TreeItemHandle item, const std::string& text) override;
    void SetItemStateImage(TreeItemHandle item, int index) override;
    void SetItemData(TreeItemHandle item, UnitNode* node) override;
    void SelectCaretItem(TreeItemHandle item) override;
    void DeleteAllItems() override;
    void RefreshItem(TreeItemHandle item) override;

private:
    platform::CTreeCtrl* m_pTree;
};

} // namespace lumvard
