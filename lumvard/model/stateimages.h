#pragma once

// The state images of the unit lines (bitmap 133, seven 16-pixel images) and the boot check's
// mark drawn on them.

#include "bootcheckresult.h"

#include <QPixmap>
#include <vector>

namespace lumvard {

// The state image with the check's mark in its lower right corner.
QPixmap MarkStateImage(const QPixmap& stateImage, BootCheckState state);

// The strip cut into images of `size` pixels; index 0 is the empty image of "no state".
std::vector<QPixmap> SplitStateImages(const QPixmap& strip, int size = 16);

} // namespace lumvard
