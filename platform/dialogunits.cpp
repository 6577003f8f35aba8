/*
 * Converts dialog-unit layouts to pixels for Qt widgets. BaseUnitsOf measures a font's base units,
 * and MapDialogRect scales a rectangle by those units through the rounding MulDiv. DialogFont
 * supplies the application font at a chosen size to measure.
 */
#include "platform/dialogunits.h"

#include <QApplication>
#include <QFontMetrics>
#include <cstdlib>

namespace platform {

QSize BaseUnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The width over 26 is twice the 52-letter average, so adding 1 before halving rounds it: 364
    // pixels give 364/26 = 14, then (14 + 1)/2 = 7; 390 pixels give 15, then 8.
    return {(width / 26 + 1) / 2, fm.height()};
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    // The product is taken in 64 bits so two large ints cannot overflow before the division.
    const long long product = static_cast<long long>(number) * numerator;
    // Adding half the divisor's magnitude before dividing the magnitudes rounds half away from
    // zero: MulDiv(5, 3, 2) gives (15 + 1)/2 = 8, and MulDiv(-5, 3, 2) gives -8.
    const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude =
        (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect MapDialogRect(const QRect& du, QSize base) {
    const int left = MulDiv(du.x(), base.width(), 4);
    const int top = MulDiv(du.y(), base.height(), 8);
    // Each edge is mapped on its own and the size is taken as the difference, so rectangles that
    // touch in dialog units still touch in pixels: base width 7, x 3 and width 5 give left (21 +
    // 2)/4 = 5, right (56 + 2)/4 = 14 and width 9.
    const int right = MulDiv(du.x() + du.width(), base.width(), 4);
    const int bottom = MulDiv(du.y() + du.height(), base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

QFont DialogFont(int pointSize) {
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    return font;
}

} // namespace platform
