#pragma once

// The unit tree's columns: what each shows of a unit, how a click on a header sorts them, and
// the filter. The tree keeps its grouping: a unit's interfaces stay under it, sorted the same way.

#include <QString>
#include <QTreeWidgetItem>

namespace platform {
class CTreeCtrl;
}

namespace lumvard {

class UnitNode;

enum UnitColumn {
    COLUMN_ADDRESS, // as the label writes it, "192.168.010.050"
    COLUMN_MAC,
    COLUMN_NAME,
    COLUMN_DESCRIPTION,
    COLUMN_ADAPTER,
    COLUMN_STATE,
    COLUMN_COUNT
};

// The whole label ("IP=...  MAC=...  name  description") of an item, kept with it.
inline constexpr int LABEL_ROLE = Qt::UserRole + 20;

// One line of the tree. Sorts by the column's value (addresses and MACs as numbers, texts
// without regard to case), then by MAC and address, so that the order is the same at every
// search whatever order the units answered in.
class CUnitItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    void SetNode(const UnitNode* node);
    const UnitNode* Node() const { return m_pNode; }
    // Fills every column, the label and the tooltip from the node.
    void Refresh();
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    const UnitNode* m_pNode = nullptr;
};

// Puts the columns on the tree: headers, sorting by address to begin with.
void SetUpUnitColumns(platform::CTreeCtrl& tree);

// True when `filter` (words, all of which must occur, letter case ignored) occurs in one of the
// item's columns or its interfaces' columns.
bool MatchesFilter(const QTreeWidgetItem& item, const QString& filter);
// Hides the root items that do not match; gives how many are shown.
int ApplyFilter(platform::CTreeCtrl& tree, const QString& filter);

} // namespace lumvard
