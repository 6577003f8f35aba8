/*
 * Filters and sorts the unit board. A row passes when the trimmed filter text appears, ignoring
 * case, in any of five text columns; an empty text passes every row. Sorting reads SortRole, and
 * dynamic sorting re-sorts and re-filters as the source changes.
 */
#include "unitfilter.h"

#include "unitmodel.h"

namespace halvex {

CUnitFilter::CUnitFilter(QObject* pParent) : QSortFilterProxyModel(pParent) {
    setSortRole(CUnitModel::SortRole);
    setDynamicSortFilter(true);
}

void CUnitFilter::SetText(const QString& strText) {
    m_strText = strText.trimmed();
    invalidateRowsFilter();
}

bool CUnitFilter::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const {
    if (m_strText.isEmpty())
        return true;
    for (int nColumn : {CUnitModel::Unit, CUnitModel::Mac, CUnitModel::Addresses,
                        CUnitModel::Running, CUnitModel::LastFile}) {
        const QString str =
            sourceModel()->index(nSourceRow, nColumn, sourceParent).data().toString();
        if (str.contains(m_strText, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace halvex
