#pragma once

// Lets a window built from a fixed template grow: the template's controls keep their places and
// order, fields widen and the buttons at their right move with the right edge, and one widget
// fills the room below the template's area.

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace halvex {

class CWindowLayout : public QObject {
    Q_OBJECT
public:
    // pWindow: the window, at its template size.
    explicit CWindowLayout(QWidget* pWindow);

    void AddWidened(QWidget* pWidget);
    void AddMoved(QWidget* pWidget);
    void SetBelow(QWidget* pWidget, int nMargin);
    // Makes the window resizable from its template size up and gives it nSize.
    void Grow(QSize nSize);
    // Places every widget for the window's current size.
    void Apply();

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    enum class How { Widen, Move };
    struct Item {
        QWidget* pWidget;
        QRect original;
        How how;
    };

    QWidget* m_pWindow;
    QSize m_templateSize;
    std::vector<Item> m_items;
    QWidget* m_pBelow = nullptr;
    int m_nMargin = 0;
};

} // namespace halvex
