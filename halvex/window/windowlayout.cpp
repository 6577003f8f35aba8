/*
 * Keeps a window built from a template laid out as it grows. Each added widget's geometry is
 * recorded at the template size. On every resize, Apply recomputes all widgets from those recorded
 * rectangles and the extra width, never from their current geometry, so repeated resizes do not
 * pile up. Widgets must therefore be added while the window is still at its template size.
 */
#include "windowlayout.h"

#include <QEvent>
#include <QWidget>

namespace halvex {

CWindowLayout::CWindowLayout(QWidget* pWindow)
    : QObject(pWindow), m_pWindow(pWindow), m_templateSize(pWindow->size()) {
    pWindow->installEventFilter(this);
}

void CWindowLayout::AddWidened(QWidget* pWidget) {
    if (pWidget != nullptr)
        m_items.push_back({pWidget, pWidget->geometry(), How::Widen});
}

void CWindowLayout::AddMoved(QWidget* pWidget) {
    if (pWidget != nullptr)
        m_items.push_back({pWidget, pWidget->geometry(), How::Move});
}

void CWindowLayout::SetBelow(QWidget* pWidget, int nMargin) {
    m_pBelow = pWidget;
    m_nMargin = nMargin;
}

void CWindowLayout::Grow(QSize nSize) {
    int nBelow = 0;
    if (m_pBelow != nullptr)
        nBelow = m_pBelow->minimumSizeHint().height() + m_nMargin;
    // The minimum height is the template's height plus the room the widget below needs, so that
    // widget is never squeezed to nothing.
    m_pWindow->setMinimumSize(m_templateSize.width(), m_templateSize.height() + nBelow);
    m_pWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pWindow->resize(nSize.expandedTo(m_pWindow->minimumSize()));
    Apply();
}

void CWindowLayout::Apply() {
    // For example, with a 400 px template and a 520 px window, fields widen by 120 px and the
    // buttons on the right move 120 px right. A window narrower than the template gives 0, never a
    // negative shift.
    const int nExtra = std::max(0, m_pWindow->width() - m_templateSize.width());
    for (const Item& item : m_items) {
        QRect rect = item.original;
        if (item.how == How::Widen)
            rect.setWidth(rect.width() + nExtra);
        else
            rect.translate(nExtra, 0);
        item.pWidget->setGeometry(rect);
    }
    if (m_pBelow != nullptr)
        m_pBelow->setGeometry(
            m_nMargin, m_templateSize.height(), m_pWindow->width() - 2 * m_nMargin,
            std::max(0, m_pWindow->height() - m_templateSize.height() - m_nMargin));
}

bool CWindowLayout::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject == m_pWindow && pEvent->type() == QEvent::Resize)
        Apply();
    // The base result is returned, so the resize event still reaches the window.
    return QObject::eventFilter(pObject, pEvent);
}

} // namespace halvex
