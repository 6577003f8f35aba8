#pragma once

// Shares a list's width between its columns of texts by what they hold: each gets its widest
// text when the room allows, the room left over goes to one column, and when there is too little
// the narrow ones keep their texts and the wide ones share the rest evenly. The other columns
// keep their widths. Runs when the list is resized or its texts change.

#include <QObject>

#include <vector>

class QTableView;

namespace halvex {

class CColumnFit : public QObject {
    Q_OBJECT
public:
    // fitted: the columns of texts; nRest among them takes what is left over.
    CColumnFit(QTableView* pView, std::vector<int> fitted, int nRest);

    void Apply();

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    // The newest rows are looked at: a long list's old rows do not hold the columns wide.
    static constexpr int MAX_ROWS_MEASURED = 300;

    int WantedWidth(int nColumn) const;
    void Schedule();

    QTableView* m_pView;

    QObject* m_pViewport = nullptr; // compared only, never called
    std::vector<int> m_fitted;
    int m_nRest;
    bool m_bScheduled = false;
};

// Widths for columns that want these, within nRoom: each gets what it wants while it fits, the
// wider ones share what is left evenly; what no column wants goes to nRest (an index into wanted).
std::vector<int> ShareWidth(const std::vector<int>& wanted, int nRoom, size_t nRest);

} // namespace halvex
