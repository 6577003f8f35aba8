/*
 * Shows the units model through a CUnitFilter proxy and translates between view indexes and
 * UnitNode pointers. Every lookup goes through the filter's mapToSource or mapFromSource, so
 * callers deal only in nodes, and a node the filter hides has no view index. The current index is
 * the selection; SelChanged is raised on each change of it and on each reset of the filter.
 */
#include "unittreeview.h"

#include "unitfilter.h"
#include "unitmodel.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleFactory>

namespace lumvard {

CUnitTreeView::CUnitTreeView(CUnitModel& model, QWidget* parent)
    : QTreeView(parent), m_model(model), m_pFilter(new CUnitFilter(model, this)) {
    // The view shows the filter, not the model, so each index it hands out must be mapped before
    // the model can use it.
    setModel(m_pFilter);
    SetUpColumns();
    // The classic style is the one that draws the dotted lines between a unit and its interfaces.
    if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
        // Parented to the view, the style is deleted with it; when the style cannot be created,
        // the default style stays.
        lines->setParent(this);
        setStyle(lines);
    }
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CUnitTreeView::SelChanged);
    // A reset (a new search) leaves no current line without saying so.
    connect(m_pFilter, &QAbstractItemModel::modelReset, this, &CUnitTreeView::SelChanged);
}

void CUnitTreeView::SetUpColumns() {
    header()->show();
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    header()->setSectionsMovable(false);
    const QFontMetrics metrics(font());
    // Room for the branch lines of an interface and the state image before the address.
    const int n = metrics.horizontalAdvance(QLatin1Char('n'));
    // Column 0 leaves room for a full dotted quad plus two indentation steps and 28 pixels; the
    // n-based widths are multiples of one 'n' character's advance.
    const int widths[] = {metrics.horizontalAdvance(QStringLiteral("000.000.000.000")) +
                              2 * indentation() + 28,
                          metrics.horizontalAdvance(QStringLiteral("00:00:00:00:00:00")) + 12,
                          n * 14,
                          n * 18,
                          metrics.horizontalAdvance(QStringLiteral("enp0s31f6")) + 12,
                          n * 16};
    // Columns before COLUMN_BOOT take the widths above in order; the rest keep their default
    // width, and the last one stretches over what is left.
    for (int column = 0; column < COLUMN_BOOT; ++column)
        header()->resizeSection(column, widths[column]);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the label column is editable: F2, or a click on the selected line's label.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSortingEnabled(true);
    // With sorting on, the rows start ordered by address, ascending.
    sortByColumn(COLUMN_ADDRESS, Qt::AscendingOrder);
}

UnitNode* CUnitTreeView::NodeAt(const QModelIndex& viewIndex) const {
    return m_model.NodeAt(m_pFilter->mapToSource(viewIndex));
}

QModelIndex CUnitTreeView::ViewIndexOf(const UnitNode& node) const {
    return m_pFilter->mapFromSource(m_model.IndexOf(node));
}

UnitNode* CUnitTreeView::SelectedNode() const {
    return NodeAt(currentIndex());
}

void CUnitTreeView::SelectNode(const UnitNode* node) {
    // A nullptr and a node the filter hides both clear the selection and the current index.
    const QModelIndex index = node ? ViewIndexOf(*node) : QModelIndex();
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        setCurrentIndex({});
        return;
    }
    // Rows selects the whole line, and ClearAndSelect drops any earlier selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

bool CUnitTreeView::EditLabel() {
    const UnitNode* node = SelectedNode();
    if (!node)
        return false;
    // For an interface line the editor opens on its parent unit's label.
    const QModelIndex unit = ViewIndexOf(node->m_pParent ? *node->m_pParent : *node);
    edit(unit.siblingAtColumn(COLUMN_LABEL));
    return true;
}

std::vector<const UnitNode*> CUnitTreeView::ShownUnits() const {
    std::vector<const UnitNode*> units;
    // Only top-level rows are read, so interfaces are not listed, and the order is the filter's
    // sorted order.
    for (int row = 0; row < m_pFilter->rowCount(); ++row)
        units.push_back(NodeAt(m_pFilter->index(row, 0)));
    return units;
}

} // namespace lumvard
