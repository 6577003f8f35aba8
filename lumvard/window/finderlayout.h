#pragma once

// The finder window's shape: it grows with its frame (the tree takes the room, the buttons keep
// their places at the bottom), the filter field and the line that says which adapters a search
// left out, and the size, column widths and sort kept between runs.

#include "findersettings.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace lumvard {

class CTorvikDlg;
class VelmoraSocket;

class CFinderLayout : public QObject {
    Q_OBJECT
public:
    // Call once the window has its first size; restores the kept size, widths and sort.
    CFinderLayout(CTorvikDlg& dlg, CFinderSettings settings);

    QLineEdit* Filter() const { return m_pFilter; }
    QLabel* Note() const { return m_pNote; }
    // All units, those answering, those missing (shown with the finder's memory only).
    QComboBox* Shown() const { return m_pShown; }
    // The smallest size, where every control fits.
    QSize FirstSize() const { return m_firstSize; }
    // How many units the window shows when it opens for the first time and the screen has room.
    static constexpr int ROOMY_ROWS = 30;
    // The whole note, also when the line shows it shortened.
    const QString& NoteText() const { return m_strNote; }
    // "Not searched: lan2 (unticked under "Search on")", and adapters without a carrier.
    void ShowSearchNote(const VelmoraSocket& socket);
    // Shows only the units that match the filter text; the count shown.
    int ApplyFilter();
    void SaveLayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* widget;
        QRect first;
        double moveX; // share of the width added that moves it right
        double growX; // share of the width added that widens it
        bool moveY;   // moves down with the bottom edge
        bool growY;   // grows with the height added
    };
    void Add(QWidget* widget, double moveX, double growX, bool moveY, bool growY);
    void Relayout();
    QSize RoomySize() const;

    CTorvikDlg& m_dlg;
    CFinderSettings m_settings;
    QLineEdit* m_pFilter;
    QLabel* m_pNote;
    QComboBox* m_pShown;
    QSize m_firstSize;
    QString m_strNote;
    std::vector<Anchored> m_anchored;
};

} // namespace lumvard
