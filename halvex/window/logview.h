#pragma once

// The log below the transfers: a scrollable list of timestamped lines whose selection can be
// copied, and the whole log saved to a file. It follows the newest line while scrolled to the end.

#include <QGroupBox>

class QListView;
class QPushButton;

namespace halvex {

class CLogModel;

class CLogView : public QGroupBox {
    Q_OBJECT
public:
    CLogView(CLogModel* pModel, QWidget* pParent);

    // The selected lines (all lines when none is selected) to the clipboard.
    void CopySelection();
    // Asks for a file and saves the whole log there; says so when it cannot.
    void Save();

    QListView* View() const { return m_pView; }
    QString SelectedText() const;

private:
    CLogModel* m_pModel;
    QListView* m_pView;
    bool m_bFollow = true;
};

} // namespace halvex
