#pragma once

// Draws a transfer's progress as a bar with its byte counts; while the size is unknown (an
// upload until its end) only the bytes moved.

#include <QStyledItemDelegate>

namespace halvex {

class CProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace halvex
