/*
 * Keeps the unit list's tree as plain items in memory. Each item owns its children through unique
 * pointers, and the tree owns the roots, so clearing the roots frees every item. A handle is a raw
 * item pointer that each call casts back. Lines walks the items depth first, so a child's line
 * always follows its parent's line.
 */
#include "memoryunittree.h"

namespace lumvard {

TreeItemHandle MemoryUnitTree::InsertItem(const std::string& text, TreeItemHandle parent) {
    auto item = std::make_unique<Item>();
    item->text = text;
    auto* parentItem = static_cast<Item*>(parent);
    item->parent = parentItem;
    auto& siblings = parentItem ? parentItem->children : m_roots;
    siblings.push_back(std::move(item));
    return siblings.back().get();
}

void MemoryUnitTree::SetItemText(TreeItemHandle item, const std::string& text) {
    static_cast<Item*>(item)->text = text;
}

void MemoryUnitTree::SetItemStateImage(TreeItemHandle item, int index) {
    static_cast<Item*>(item)->stateImage = index;
}

void MemoryUnitTree::SetItemData(TreeItemHandle item, UnitNode* node) {
    static_cast<Item*>(item)->node = node;
}

// The caret is cleared first, because it points into the items that clearing the roots destroys.
void MemoryUnitTree::DeleteAllItems() {
    m_pCaret = nullptr;
    m_roots.clear();
}

namespace {
void AppendLines(const MemoryUnitTree::Item& item, const std::string& indent,
                 std::vector<std::string>& lines) {
    lines.push_back(indent + item.text);
    for (const auto& child : item.children)
        AppendLines(*child, indent + "  ", lines);
}
} // namespace

std::vector<std::string> MemoryUnitTree::Lines() const {
    std::vector<std::string> lines;
    for (const auto& root : m_roots)
        AppendLines(*root, "", lines);
    return lines;
}

} // namespace lumvard
