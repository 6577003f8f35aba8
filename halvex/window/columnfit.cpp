/*
 * Fits chosen text columns of a table to their contents. The constructor watches the viewport's
 * resizes and the model's row, data, reset and layout signals. Each of these calls Schedule, which
 * merges them into one Apply on the next event-loop turn. Apply subtracts the other columns'
 * current widths from the viewport width and measures each fitted column over its newest rows. It
 * passes both to ShareWidth and writes the resulting widths back.
 */
#include "columnfit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace halvex {

namespace {
// The cell's margins around its text, as the style draws them.
constexpr int TEXT_PADDING = 14;
} // namespace

// Columns are served narrowest first, each capped at an even share of what remains, so a narrow
// column's unused share passes to wider ones. Example: wanted {50, 300, 200} with room 400. Column
// 0 gets min(50, 133) = 50, column 2 gets min(200, 175) = 175, column 1 gets 175, and nothing is
// left for nRest.
std::vector<int> ShareWidth(const std::vector<int>& wanted, int nRoom, size_t nRest) {
    std::vector<size_t> order(wanted.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return wanted[a] < wanted[b]; });
    std::vector<int> widths(wanted.size(), 0);
    // Negative room, when the other columns already take more than the viewport, is treated as
    // zero before sharing starts.
    int nLeft = std::max(0, nRoom);
    for (size_t i = 0; i < order.size(); ++i) {
        const int nShare = nLeft / static_cast<int>(order.size() - i);
        widths[order[i]] = std::min(wanted[order[i]], nShare);
        nLeft -= widths[order[i]];
    }
    // An nRest equal to the column count drops the leftover; Apply passes that when m_nRest is not
    // among the fitted columns.
    if (nRest < widths.size())
        widths[nRest] += nLeft;
    return widths;
}

CColumnFit::CColumnFit(QTableView* pView, std::vector<int> fitted, int nRest)
    : QObject(pView), m_pView(pView), m_fitted(std::move(fitted)), m_nRest(nRest) {
    m_pViewport = pView->viewport();
    m_pViewport->installEventFilter(this);
    QAbstractItemModel* pModel = pView->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(pModel, signal, this, &CColumnFit::Schedule);
    connect(pModel, &QAbstractItemModel::dataChanged, this, &CColumnFit::Schedule);
    connect(pModel, &QAbstractItemModel::modelReset, this, &CColumnFit::Schedule);
    connect(pModel, &QAbstractItemModel::layoutChanged, this, &CColumnFit::Schedule);
}

bool CColumnFit::eventFilter(QObject* pObject, QEvent* pEvent) {
    // The viewport as it was when watched: a view being destroyed still sends its viewport
    // events, when it is no longer a view to ask.
    if (pEvent->type() == QEvent::Resize && pObject == m_pViewport)
        Schedule();
    return QObject::eventFilter(pObject, pEvent);
}

// Once per turn of the event loop, however many rows changed in it.
void CColumnFit::Schedule() {
    if (m_bScheduled)
        return;
    m_bScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_bScheduled = false;
        Apply();
    });
}

int CColumnFit::WantedWidth(int nColumn) const {
    int nWidest = m_pView->horizontalHeader()->sectionSizeHint(nColumn);
    const QAbstractItemModel* pModel = m_pView->model();
    const QFontMetrics metrics = m_pView->fontMetrics();
    const int nRows = pModel->rowCount();
    // Only the newest rows are measured: with 1000 rows, rows 700 through 999 are.
    for (int i = std::max(0, nRows - MAX_ROWS_MEASURED); i < nRows; ++i)
        nWidest = std::max(nWidest,
                           metrics.horizontalAdvance(pModel->index(i, nColumn).data().toString()) +
                               TEXT_PADDING);
    return nWidest;
}

void CColumnFit::Apply() {
    int nRoom = m_pView->viewport()->width();
    for (int i = 0; i < m_pView->model()->columnCount(); ++i)
        if (std::find(m_fitted.begin(), m_fitted.end(), i) == m_fitted.end())
            nRoom -= m_pView->columnWidth(i);
    std::vector<int> wanted;
    size_t nRest = m_fitted.size();
    for (size_t i = 0; i < m_fitted.size(); ++i) {
        wanted.push_back(WantedWidth(m_fitted[i]));
        if (m_fitted[i] == m_nRest)
            nRest = i;
    }
    const std::vector<int> widths = ShareWidth(wanted, nRoom, nRest);
    for (size_t i = 0; i < m_fitted.size(); ++i)
        m_pView->setColumnWidth(m_fitted[i], widths[i]);
}

} // namespace halvex
