#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace platform {

// Dialog base units of a font: the average width of the 52 letters (rounded) and the
// character height, as the dialog platform measures them.
QSize BaseUnitsOf(const QFont& font);

// Multiplies and divides with rounding half away from zero, like the platform's MulDiv.
int MulDiv(int number, int numerator, int denominator);

// Dialog units to pixels: x * baseX / 4, y * baseY / 8.
QRect MapDialogRect(const QRect& dialogUnits, QSize baseUnits);

// The desktop's default UI font at the given point size.
QFont DialogFont(int pointSize);

} // namespace platform
