#pragma once

// The board in the window: the units, a filter field above them, and buttons to clear a unit's
// mark, copy the selected rows and export the rows shown as CSV.

#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableView;

namespace halvex {

class CUnitFilter;
class CUnitModel;

class CUnitPanel : public QWidget {
    Q_OBJECT
public:
    CUnitPanel(CUnitModel* pModel, QWidget* pParent);

    QTableView* View() const { return m_pView; }
    QLineEdit* FilterField() const { return m_pFilter; }
    CUnitFilter* Shown() const { return m_pShown; }

    // The selected rows, as shown, to the clipboard.
    void CopySelection();
    // Takes the mark off the selected units.
    void ClearSelection();
    // Asks for a file and writes the rows shown there.
    void Export();
    bool ExportTo(const QString& strPath) const;

protected:
    // The list's own keys: Ctrl+C copies whole rows, not the current cell, and Delete clears.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    // The selected rows of the shown model, in the order shown.
    QList<int> SelectedRows() const;
    QList<int> AllRows() const;

    CUnitModel* m_pModel;
    CUnitFilter* m_pShown;
    QLineEdit* m_pFilter;
    QTableView* m_pView;
};

} // namespace halvex
