#pragma once

// The board's sort and filter: the filter text matches a unit's name, MAC, addresses or files,
// never its counts or times; numbers and times sort as such.

#include <QSortFilterProxyModel>

namespace halvex {

class CUnitFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CUnitFilter(QObject* pParent = nullptr);
    void SetText(const QString& strText);

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_strText;
};

} // namespace halvex
