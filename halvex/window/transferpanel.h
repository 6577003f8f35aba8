#pragma once

// The list of transfers below the server's settings, with its "Clear finished" button.

#include <QGroupBox>

class QPushButton;
class QTableView;

namespace halvex {

class CTransferModel;

class CTransferPanel : public QGroupBox {
    Q_OBJECT
public:
    CTransferPanel(CTransferModel* pModel, QWidget* pParent);

    QTableView* View() const { return m_pView; }
    QPushButton* ClearButton() const { return m_pClear; }

private:
    void UpdateClearButton();

    CTransferModel* m_pModel;
    QTableView* m_pView;
    QPushButton* m_pClear;
};

// The height a list needs to show nRows whole rows below its header and above a scroll bar.
int MinimumListHeight(const QTableView* pView, int nRows);

} // namespace halvex
