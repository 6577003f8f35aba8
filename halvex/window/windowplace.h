#pragma once

// Where a second window of the server opens: the first one, started on the same port, is
// centred on the screen; the second steps down and right of it so both can be seen, and stays
// whole on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace halvex {

// The top left corner for a window of this size, centred in the screen's free area and moved by
// nSteps steps of nStep pixels down and right, pulled back inside the area where it would leave it.
QPoint SteppedPlace(QSize window, const QRect& area, int nSteps, int nStep);

} // namespace halvex
