#include "progressdelegate.h"

#include "transfermodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace halvex {

void CProgressDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int nPercent = index.data(CTransferModel::PercentRole).toInt();
    if (nPercent < 0) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.state = option.state | QStyle::State_Horizontal;
    if (index.data(CTransferModel::EndedRole).toBool())
        bar.state &= ~QStyle::State_Enabled;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = nPercent;
    bar.text = QStringLiteral("%1 %  %2").arg(nPercent).arg(index.data().toString());
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    const QWidget* pWidget = option.widget;
    QStyle* pStyle = pWidget != nullptr ? pWidget->style() : QApplication::style();
    pStyle->drawControl(QStyle::CE_ProgressBar, &bar, pPainter, pWidget);
}

} // namespace halvex
