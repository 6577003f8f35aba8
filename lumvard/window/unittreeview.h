#pragma once

// The window's tree of units: a view of the sorted and filtered units model with the finder's
// columns, widths and state images.

#include <QTreeView>

namespace lumvard {

class CUnitFilter;
class CUnitModel;
class UnitNode;

class CUnitTreeView : public QTreeView {
    Q_OBJECT
public:
    CUnitTreeView(CUnitModel& model, QWidget* parent = nullptr);

    CUnitModel& Model() const { return m_model; }
    CUnitFilter& Filter() const { return *m_pFilter; }

    // The line of a view index (of the filter), or nullptr.
    UnitNode* NodeAt(const QModelIndex& viewIndex) const;
    // The view index of a unit or interface; invalid when filtered out.
    QModelIndex ViewIndexOf(const UnitNode& node) const;
    // The current line, or nullptr.
    UnitNode* SelectedNode() const;
    // Makes the node the current and selected line; nullptr clears the selection.
    void SelectNode(const UnitNode* node);
    // Opens the editor of the selected unit's label; false when no unit is selected.
    bool EditLabel();
    // The units in the order shown, those the filter hides left out.
    std::vector<const UnitNode*> ShownUnits() const;

signals:
    // The current line changed (also to none).
    void SelChanged();

private:
    void SetUpColumns();

    CUnitModel& m_model;
    CUnitFilter* m_pFilter;
};

} // namespace lumvard
