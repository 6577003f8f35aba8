#pragma once

// The units that answered a search as an item model: one row per unit in order of first answer,
// a unit's interfaces as its children, the columns of unitcolumns.h; after them one row per
// remembered unit that did not answer. It owns the unit list and applies the merge rules
// (MergeReply) to it; views and proxies only read it, but for the label column.

#include "unitcolumns.h"
#include "unitexport.h"
#include "unitlist.h"

#include "labelbook.h"
#include "rememberedunits.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPixmap>

#include <memory>
#include <vector>

namespace lumvard {

// What tells a unit or interface apart from the others across searches.
struct UnitKey {
    MacAddress groupMac{};
    MacAddress mac{};
    std::uint32_t configured = 0;
    std::uint32_t sender = 0; // tells clones apart when they are configured for no address
    bool isInterface = false; // of a unit with several

    static UnitKey Of(const UnitNode& node);
    // Same unit or interface; `exactly` also as an interface or not.
    bool Matches(const UnitNode& node, bool exactly) const;
};

class CUnitModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CUnitModel(QObject* parent = nullptr);
    ~CUnitModel() override;

    // Adds a reply by the merge rules and tells the views what changed.
    MergeOutcome Merge(const UnitReply& reply);
    // Empties the list (a new search); the missing units stay until the search ends.
    void Clear();

    // The engineer's labels, by the unit's MAC; nullptr: none kept.
    void SetLabels(LabelBook* labels);
    // The units seen before, for the times first and last seen; nullptr: none kept.
    void SetRemembered(const RememberedUnits* remembered) { m_pRemembered = remembered; }
    // The remembered units that did not answer, shown after the answering ones.
    void SetMissing(const std::vector<RememberedUnit>& missing);
    // The labels were read again: every line shows its unit's label as the book has it now.
    void RefreshLabels();
    // Sets (or with an empty text clears) the label of the unit with the node's MAC and saves
    // the labels file at once.
    MemoryResult SetLabel(const UnitNode& node, const QString& label);
    int MissingCount() const { return static_cast<int>(m_missing.size()); }
    // The missing units, by MAC.
    std::vector<const UnitNode*> MissingUnits() const;
    // A line's shown values changed outside the merge (a boot-file check ended).
    void NodeChanged(const UnitNode& node);

    const UnitList& List() const { return m_list; }
    bool IsEmpty() const { return m_roots.empty(); }
    // The units in order of first answer.
    UnitRoots Roots() const { return {m_roots.begin(), m_roots.end()}; }
    // The units in the finder's own order (ListsBefore), the same at every search.
    UnitRoots SortedRoots() const;
    // The line of an index of this model, or nullptr.
    UnitNode* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(const UnitNode& node, int column = 0) const;
    // The line `key` names, as an interface or not as it was when `exactly`; nullptr when none.
    UnitNode* Find(const UnitKey& key, bool exactly) const;

    // Images 1 to 7 of the state strip (index 0 unused); none: lines have no image.
    void SetStateImages(std::vector<QPixmap> images);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A label could not be written to the labels file: why, in words.
    void LabelNotSaved(const QString& why);

private:
    void InsertInterfaces(UnitNode& unit, bool formedGroup);
    void RowChanged(const UnitNode& node);
    QVariant DisplayText(const UnitNode& node, int column) const;
    QVariant Decoration(const UnitNode& node) const;
    void Remember(UnitNode& unit) const;
    void DropMissing(const MacAddress& mac);

    UnitList m_list;
    std::vector<UnitNode*> m_roots;
    QHash<const UnitNode*, int> m_rootRow;
    // How many interfaces of each unit the views know of.
    QHash<const UnitNode*, int> m_shownChildren;
    std::vector<QPixmap> m_stateImages;
    std::vector<std::unique_ptr<UnitNode>> m_missing;
    LabelBook* m_pLabels = nullptr;
    const RememberedUnits* m_pRemembered = nullptr;
};

// The boot-file check in words for its column: "served", "file not found", ...; for a unit
// with several interfaces the worst of theirs; empty when nothing was checked.
QString BootCheckWords(const UnitNode& node);

// The column's title ("Address", "MAC", ...).
QString UnitColumnTitle(int column);

} // namespace lumvard
