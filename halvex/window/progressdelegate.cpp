/*
 * Paints a transfer's cell as a style-drawn progress bar for the percentage given by the model's
 * PercentRole, with its text laid over it. A negative percentage falls back to ordinary item
 * painting. The text is drawn twice, clipped to the filled part and to the rest, and each copy
 * gets a colour chosen by contrast against the ground behind it.
 */
#include "progressdelegate.h"

#include "transfermodel.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cmath>

namespace halvex {

namespace {

double Luminance(const QColor& colour) {
    const auto channel = [](double d) {
        return d <= 0.03928 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// Ratio of the lighter luminance to the darker, each plus 0.05, ranging from 1 for the same colour
// to 21 for black on white (1.05 / 0.05).
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palette's own colour for text on this ground when it reads well there, else black or
// white, whichever stands out more: a theme's highlighted text is not always readable on its
// highlight.
QColor ReadableOn(const QColor& ground, const QColor& preferred) {
    // The palette colour is kept at a ratio of 4.5 or more; below that, black wins ties against
    // white.
    constexpr double GOOD_CONTRAST = 4.5;
    if (Contrast(preferred, ground) >= GOOD_CONTRAST)
        return preferred;
    return Contrast(Qt::black, ground) >= Contrast(Qt::white, ground) ? QColor(Qt::black)
                                                                      : QColor(Qt::white);
}

} // namespace

void CProgressDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int nPercent = index.data(CTransferModel::PercentRole).toInt();
    if (nPercent < 0) {
        QStyledItemDelegate::paint(pPainter, option, index);
        return;
    }
    QStyleOptionProgressBar bar;
    // Inset by one pixel on each side so bars in neighbouring rows do not touch.
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.state = option.state | QStyle::State_Horizontal;
    // An ended transfer's bar is drawn in the style's disabled look.
    if (index.data(CTransferModel::EndedRole).toBool())
        bar.state &= ~QStyle::State_Enabled;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = nPercent;
    bar.textVisible = false;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    const QWidget* pWidget = option.widget;
    QStyle* pStyle = pWidget != nullptr ? pWidget->style() : QApplication::style();
    pStyle->drawControl(QStyle::CE_ProgressBar, &bar, pPainter, pWidget);

    // The text once over the fill and once beside it, each in a colour that reads on its ground.
    const QString strText = QStringLiteral("%1 %  %2").arg(nPercent).arg(index.data().toString());
    const QRect contents = pStyle->subElementRect(QStyle::SE_ProgressBarContents, &bar, pWidget);
    QRect filled = contents;
    // Width of the fill in whole pixels. For example, 37 percent of a 200-pixel content area gives
    // 74 pixels, and the rest starts one pixel right of the fill.
    filled.setWidth(contents.width() * nPercent / 100);
    const QRect rest(filled.right() + 1, contents.top(), contents.right() - filled.right(),
                     contents.height());
    const QPalette& palette = option.palette;
    const struct {
        QRect clip;
        QColor colour;
    } parts[] = {
        {filled,
         ReadableOn(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText))},
        {rest, ReadableOn(palette.color(QPalette::Base), palette.color(QPalette::Text))},
    };
    pPainter->save();
    pPainter->setFont(option.font);
    for (const auto& part : parts) {
        pPainter->setClipRect(part.clip);
        pPainter->setPen(part.colour);
        // Both passes centre the same text on the whole bar; only the clip differs, so a glyph
        // that crosses the fill edge is split between the two colours.
        pPainter->drawText(bar.rect, Qt::AlignCenter, strText);
    }
    pPainter->restore();
}

} // namespace halvex
