/*
 * Tests the mapping from dialog units to pixels: x and width scale by a quarter of the base width,
 * y and height by an eighth of the base height. It also checks MulDiv's rounding and its zero
 * divisor, and base units measured from the font.
 */
#include "platform/dialogunits.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace platform {
namespace {

struct MapCase {
    QRect du;
    QSize base;
    QRect px;
};

TEST(DialogUnits, MapsByQuarterWidthAndEighthHeight) {
    // In the second row the edges are mapped on their own: top 265*13/8 = 430.625 -> 431, bottom
    // 274*13/8 = 445.25 -> 445, so the height is 14. Scaling the height alone would give 9*13/8 =
    // 14.625 -> 15.
    const MapCase cases[] = {
        {{0, 0, 392, 287}, {6, 13}, {0, 0, 588, 466}},   // 287*13/8 = 466.375
        {{7, 265, 378, 9}, {6, 13}, {11, 431, 567, 14}}, // edges rounded one by one
        {{1, 1, 1, 1}, {7, 16}, {2, 2, 2, 2}},           // 1.75 -> 2, 2 -> 2
        {{3, 3, 2, 4}, {5, 12}, {4, 5, 2, 6}},           // 3.75 -> 4, 4.5 -> 5
        {{0, 0, 0, 0}, {6, 13}, {0, 0, 0, 0}},
    };
    for (const MapCase& c : cases)
        EXPECT_EQ(MapDialogRect(c.du, c.base), c.px) << c.du.x() << "," << c.du.y();
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
    EXPECT_EQ(MulDiv(5, 3, 2), 8);
    EXPECT_EQ(MulDiv(-5, 3, 2), -8);
    EXPECT_EQ(MulDiv(7, 1, 4), 2);
    // A zero divisor gives -1 instead of a result.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(DialogUnits, BaseUnitsComeFromTheFontsLetters) {
    const QFont font = DialogFont(8);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const QSize base = BaseUnitsOf(font);
    EXPECT_EQ(base.height(), fm.height());
    // The base width is the mean advance of the 52 letters; a gap of at most 26 across 52 letters
    // means it is rounded to within half a pixel.
    EXPECT_LE(std::abs(base.width() * 52 - width), 26);
    EXPECT_EQ(font.pointSize(), 8);
}

} // namespace
} // namespace platform
