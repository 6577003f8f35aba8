/*
 * Sorts and filters the units model for the window. lessThan orders rows by the clicked column,
 * then by MAC, address and sender, so a tie never depends on the order units answered in. It also
 * keeps units that did not answer after the others in either sort direction. filterAcceptsRow
 * hides root rows by the Shown choice and the typed words, while interface rows are always
 * accepted and so follow their unit. Both setters store their value and call invalidateFilter, so
 * the view is filtered again.
 */
#include "unitfilter.h"

#include "unitmodel.h"

#include <QtEndian>
#include <algorithm>

namespace lumvard {

namespace {

int CompareNumbers(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Packs the MAC bytes first byte highest into one number, so 00:00:00:00:01:00 sorts after
// 00:00:00:00:00:FF.
std::uint64_t MacNumber(const UnitNode& node) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : node.m_record.mac())
        value = value << 8 | byte;
    return value;
}

std::uint64_t AddressNumber(const UnitNode& node) {
    return qFromBigEndian(GetEffectiveAddress(node));
}

} // namespace

CUnitFilter::CUnitFilter(CUnitModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), m_model(model) {
    setSourceModel(&model);
    // Every change of the model is sorted in at once.
    setDynamicSortFilter(true);
}

void CUnitFilter::SetShown(Shown shown) {
    m_shown = shown;
    invalidateFilter();
}

void CUnitFilter::SetFilterText(const QString& text) {
    // Split on single spaces with empty parts dropped, so "a  b" gives the two words "a" and "b".
    m_words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    invalidateFilter();
}

// Sorts every source root row with the same lessThan the view uses, by the current sort column, or
// by Address when none is set. The result therefore also holds rows the filter hides. For
// descending order the arguments are swapped, and together with lessThan's missing rule this still
// puts missing units last.
std::vector<const UnitNode*> CUnitFilter::AllUnitsInOrder() const {
    std::vector<int> rows(static_cast<std::size_t>(m_model.rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    const int column = sortColumn() < 0 ? COLUMN_ADDRESS : sortColumn();
    const bool descending = sortOrder() == Qt::DescendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const QModelIndex left = m_model.index(a, column);
        const QModelIndex right = m_model.index(b, column);
        return descending ? lessThan(right, left) : lessThan(left, right);
    });
    std::vector<const UnitNode*> units;
    for (const int row : rows)
        units.push_back(m_model.NodeAt(m_model.index(row, 0)));
    return units;
}

// When exactly one of the two is missing: in ascending order a unit that answered is less than a
// missing one, and in descending order the result flips to match the reversed view. So missing
// units end up last in both directions.
bool CUnitFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const UnitNode* pa = m_model.NodeAt(left);
    const UnitNode* pb = m_model.NodeAt(right);
    if (!pa || !pb)
        return QSortFilterProxyModel::lessThan(left, right);
    const UnitNode& a = *pa;
    const UnitNode& b = *pb;
    // Units that did not answer never sit among those that did.
    if (a.m_memo.bMissing != b.m_memo.bMissing)
        return (sortOrder() == Qt::AscendingOrder) == b.m_memo.bMissing;
    int order = 0;
    switch (left.column()) {
    case COLUMN_ADDRESS:
        order = CompareNumbers(AddressNumber(a), AddressNumber(b));
        break;
    // The MAC column needs no first step: order stays 0, and the MAC comparison below decides.
    case COLUMN_MAC:
        break;
    default:
        order = left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive);
        break;
    }
    if (order == 0)
        order = CompareNumbers(MacNumber(a), MacNumber(b));
    if (order == 0)
        order = CompareNumbers(AddressNumber(a), AddressNumber(b));
    if (order == 0)
        order = CompareNumbers(qFromBigEndian(a.m_nSenderAddr), qFromBigEndian(b.m_nSenderAddr));
    return order < 0;
}

bool CUnitFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Interfaces go with their unit.
    if (sourceParent.isValid())
        return true;
    const UnitNode* node = m_model.NodeAt(m_model.index(sourceRow, 0));
    // With Answering a missing unit is hidden, and with Missing an answering one is.
    if (node && m_shown != Shown::All && node->m_memo.bMissing != (m_shown == Shown::Missing))
        return false;
    if (m_words.isEmpty())
        return true;
    // Each column's text and the plain dotted address end with a newline. A word cannot hold a
    // newline, so it can only match inside one field.
    QString all;
    auto collect = [this, &all](const QModelIndex& line) {
        for (int column = 0; column < COLUMN_COUNT; ++column)
            all += m_model.index(line.row(), column, line.parent()).data().toString() +
                   QLatin1Char('\n');
        all += line.data(PLAIN_ADDRESS_ROLE).toString() + QLatin1Char('\n');
    };
    const QModelIndex unit = m_model.index(sourceRow, 0);
    collect(unit);
    for (int i = 0; i < m_model.rowCount(unit); ++i)
        collect(m_model.index(i, 0, unit));
    for (const QString& word : m_words)
        if (!all.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

} // namespace lumvard
