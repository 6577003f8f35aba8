#pragma once

// The few operations of a tree view that the unit list needs. The finder's window implements it
// on its tree widget; the tests implement it with a recorder.

#include <string>

namespace lumvard {

class UnitNode;

// Opaque item handle chosen by the implementation; TREE_ROOT stands for the invisible root.
using TreeItemHandle = void*;
inline constexpr TreeItemHandle TREE_ROOT = nullptr;

class IUnitTree {
public:
    virtual ~IUnitTree() = default;

    // Inserts an item with `text` as the last child of `parent` (TREE_ROOT for a root item).
    virtual TreeItemHandle InsertItem(const std::string& text, TreeItemHandle parent) = 0;
    virtual void SetItemText(TreeItemHandle item, const std::string& text) = 0;
    // `index` is 1 to 7 (see GetStateImageIndex); 0 would mean no state image.
    virtual void SetItemStateImage(TreeItemHandle item, int index) = 0;
    virtual void SetItemData(TreeItemHandle item, UnitNode* node) = 0;
    // Makes `item` the current (caret) item; this may notify a selection change synchronously.
    virtual void SelectCaretItem(TreeItemHandle item) = 0;
    virtual void DeleteAllItems() = 0;
    // The node's notes changed (another unit now shares its MAC or address) while its label
    // did not: a view that shows more than the label redraws the item.
    virtual void RefreshItem(TreeItemHandle) {}
};

} // namespace lumvard
