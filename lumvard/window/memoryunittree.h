#pragma once

#include "iunittree.h"

#include <memory>
#include <string>
#include <vector>

namespace lumvard {

// The unit list's tree operations on a plain tree in memory: the list mode prints it, and
// tests read it.
class MemoryUnitTree final : public IUnitTree {
public:
    struct Item {
        std::string text;
        int stateImage = 0;
        UnitNode* node = nullptr;
        Item* parent = nullptr;
        std::vector<std::unique_ptr<Item>> children;
    };

    TreeItemHandle InsertItem(const std::string& text, TreeItemHandle parent) override;
    void SetItemText(TreeItemHandle item, const std::string& text) override;
    void SetItemStateImage(TreeItemHandle item, int index) override;
    void SetItemData(TreeItemHandle item, UnitNode* node) override;
    void SelectCaretItem(TreeItemHandle item) override { m_pCaret = static_cast<Item*>(item); }
    void DeleteAllItems() override;

    const std::vector<std::unique_ptr<Item>>& Roots() const { return m_roots; }
    const Item* Caret() const { return m_pCaret; }
    // Every item's text in tree order, a child's line indented by two spaces per level.
    std::vector<std::string> Lines() const;

private:
    std::vector<std::unique_ptr<Item>> m_roots;
    Item* m_pCaret = nullptr;
};

} // namespace lumvard
