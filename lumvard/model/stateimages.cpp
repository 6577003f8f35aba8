/*
 * Cuts the strip of unit state images into tiles and draws the boot check's result as a small
 * badge on one of them. MarkStateImage paints a white disc in the lower right corner, then a sign
 * over it in the colour MarkColour gives for the state.
 */
#include "stateimages.h"

#include <QPainter>

namespace lumvard {

namespace {

// The sign's colour on the mark's white disc, which stands out on green and red state images.
QColor MarkColour(BootCheckState state) {
    switch (state) {
    case BootCheckState::Served:
        return QColor(0x0A, 0x7A, 0x2A);
    case BootCheckState::NoFile:
        return QColor(0x70, 0x70, 0x70);
    case BootCheckState::Checking:
        return QColor(0xD0, 0x90, 0x00);
    default:
        return QColor(0xC0, 0x00, 0x00);
    }
}

} // namespace

QPixmap MarkStateImage(const QPixmap& stateImage, BootCheckState state) {
    // Works on a copy; a null image, or the NotChecked state, comes back unmarked.
    QPixmap marked = stateImage;
    if (marked.isNull() || state == BootCheckState::NotChecked)
        return marked;
    QPainter painter(&marked);
    const int w = marked.width();
    const int h = marked.height();
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(w - 10, h - 10, 9, 9));
    // The sign in solid pixels, so that it stays crisp at 16 pixels.
    const QColor colour = MarkColour(state);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap));
    // On a 16-pixel image the disc spans pixels 6 to 14 and the sign is centred on pixel 10. Every
    // state not listed below draws the red cross.
    const int cx = w - 6;
    const int cy = h - 6;
    switch (state) {
    case BootCheckState::Served:
        painter.drawLine(cx - 2, cy, cx - 1, cy + 1);
        painter.drawLine(cx - 1, cy + 1, cx + 2, cy - 2);
        break;
    case BootCheckState::NoFile:
        painter.drawLine(cx - 2, cy, cx + 2, cy);
        break;
    case BootCheckState::Checking:
        painter.fillRect(QRect(cx - 1, cy - 1, 3, 3), colour);
        break;
    default:
        painter.drawLine(cx - 2, cy - 2, cx + 2, cy + 2);
        painter.drawLine(cx - 2, cy + 2, cx + 2, cy - 2);
        break;
    }
    return marked;
}

std::vector<QPixmap> SplitStateImages(const QPixmap& strip, int size) {
    std::vector<QPixmap> images;
    // Only whole tiles are cut: a 120-pixel strip at size 16 gives 7 images and drops the last 8
    // pixels.
    for (int x = 0; x + size <= strip.width(); x += size)
        images.push_back(strip.copy(x, 0, size, strip.height()));
    return images;
}

} // namespace lumvard
