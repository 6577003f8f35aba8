/*
 * Implements IUnitTree in memory for tests. Each inserted item is owned by m_items and linked into
 * its parent's children or into m_roots. Every call appends a short entry to m_log, so a test can
 * check both the resulting tree and the order of calls. Handles are raw Item pointers cast to
 * TreeItemHandle, and they stay valid until DeleteAllItems destroys every item and clears the
 * caret.
 */
#pragma once

// A tree that records what the unit list does to it, for tests without widgets.

#include "iunittree.h"

#include <memory>
#include <string>
#include <vector>

namespace lumvard::testing {

class RecordingTree : public IUnitTree {
public:
    struct Item {
        std::string text;
        Item* parent = nullptr;
        int stateImage = 0;
        UnitNode* data = nullptr;
        std::vector<Item*> children;
    };

    // A null parent makes a root item. The unique_ptr keeps the Item's address fixed while m_items
    // grows, so the returned handle stays valid.
    TreeItemHandle InsertItem(const std::string& text, TreeItemHandle parent) override {
        auto item = std::make_unique<Item>();
        item->text = text;
        item->parent = static_cast<Item*>(parent);
        (item->parent ? item->parent->children : m_roots).push_back(item.get());
        m_items.push_back(std::move(item));
        m_log.push_back("insert " + text);
        return m_items.back().get();
    }
    void SetItemText(TreeItemHandle item, const std::string& text) override {
        At(item).text = text;
        m_log.push_back("text " + text);
    }
    void SetItemStateImage(TreeItemHandle item, int index) override {
        At(item).stateImage = index;
        m_log.push_back("state " + std::to_string(index));
    }
    void SetItemData(TreeItemHandle item, UnitNode* node) override {
        At(item).data = node;
        m_log.push_back("data");
    }
    void SelectCaretItem(TreeItemHandle item) override {
        m_pCaret = &At(item);
        ++m_nSelections;
        m_log.push_back("select");
    }
    // Destroys every Item, so all handles given out before this call dangle; the caret is reset so
    // Caret() cannot return one.
    void DeleteAllItems() override {
        m_roots.clear();
        m_items.clear();
        m_pCaret = nullptr;
        m_log.push_back("delete all");
    }

    // The handle must come from InsertItem since the last DeleteAllItems; it is cast without any
    // check.
    static Item& At(TreeItemHandle item) { return *static_cast<Item*>(item); }

    const std::vector<Item*>& Roots() const { return m_roots; }
    const Item* Caret() const { return m_pCaret; }
    int Selections() const { return m_nSelections; }
    // Returned as non-const so a test can clear the log between steps and check only what happens
    // next.
    std::vector<std::string>& Log() { return m_log; }

private:
    std::vector<std::unique_ptr<Item>> m_items;
    std::vector<Item*> m_roots;
    Item* m_pCaret = nullptr;
    int m_nSelections = 0;
    std::vector<std::string> m_log;
};

} // namespace lumvard::testing
