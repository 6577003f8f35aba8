#include "windowplace.h"

#include <algorithm>

namespace halvex {

QPoint SteppedPlace(QSize window, const QRect& area, int nSteps, int nStep) {
    QPoint corner = area.center() - QPoint(window.width() / 2, window.height() / 2);
    corner += QPoint(nSteps * nStep, nSteps * nStep);
    // A window larger than the area keeps its top left corner inside it, with its title bar.
    corner.setX(std::max(area.left(), std::min(corner.x(), area.right() + 1 - window.width())));
    corner.setY(std::max(area.top(), std::min(corner.y(), area.bottom() + 1 - window.height())));
    return corner;
}

} // namespace halvex
