// Draws the finder's icon 128 and the state image strip 133 into PNG files:
//   lumvard-drawart OUTPUT_DIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Fill colours of the state squares; Square derives each border from the fill.
const QColor kGreen(0x22, 0xB1, 0x4C);
const QColor kRed(0xD8, 0x2B, 0x2B);
const QColor kAmber(0xE0, 0x8A, 0x00);
const QColor kEdge(0x10, 0x30, 0x10);

// Draws one 16 by 16 cell at x: a one-pixel border in a darker shade of the fill, and the 14 by 14
// inside in the fill itself.
void Square(QPainter& p, int x, const QColor& fill) {
    p.fillRect(x, 0, 16, 16, fill.darker(140));
    p.fillRect(x + 1, 1, 14, 14, fill);
}

// An oval and three strokes, forming an O and a K, in black within the cell at x.
void Ok(QPainter& p, int x) {
    p.setPen(QPen(Qt::black, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(x + 2.5, 4.5, 5, 7));
    p.drawLine(QPointF(x + 10, 3.5), QPointF(x + 10, 12));
    p.drawLine(QPointF(x + 13.5, 6.5), QPointF(x + 10.5, 9));
    p.drawLine(QPointF(x + 11, 8.5), QPointF(x + 13.5, 12));
}

// A vertical stem with three arms to the right, at y 5, 9 and 13.
void Branches(QPainter& p, int x) {
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(QPointF(x + 4, 3), QPointF(x + 4, 13));
    p.drawLine(QPointF(x + 4, 5), QPointF(x + 12, 5));
    p.drawLine(QPointF(x + 4, 9), QPointF(x + 12, 9));
    p.drawLine(QPointF(x + 4, 13), QPointF(x + 12, 13));
}

void EthernetPort(QPainter& p, int x) {
    // The opening of a network socket: a wide body with the latch notch below.
    QPainterPath port;
    port.moveTo(x + 3, 4);
    port.lineTo(x + 13, 4);
    port.lineTo(x + 13, 10);
    port.lineTo(x + 10, 10);
    port.lineTo(x + 10, 12);
    port.lineTo(x + 6, 12);
    port.lineTo(x + 6, 10);
    port.lineTo(x + 3, 10);
    port.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(port);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    // Four short contact lines two pixels apart, at x + 5, 7, 9 and 11.
    for (int i = 0; i < 4; ++i)
        p.drawLine(x + 5 + 2 * i, 5, x + 5 + 2 * i, 6);
}

// A mast on a base with a dot at its top and two arcs above it; the colour is passed in, so the
// same shape is drawn grey on green and white on red or amber.
void Antenna(QPainter& p, int x, const QColor& colour) {
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(x + 8, 7), QPointF(x + 8, 14));
    p.drawLine(QPointF(x + 5, 14), QPointF(x + 11, 14));
    p.setBrush(colour);
    p.drawEllipse(QPointF(x + 8, 6), 1.2, 1.2);
    p.setBrush(Qt::NoBrush);
    // Qt takes arc angles in sixteenths of a degree: 30 * 16 starts the arc at 30 degrees and 120
    // * 16 sweeps it 120 degrees, to 150.
    p.drawArc(QRectF(x + 4.5, 2.5, 7, 7), 30 * 16, 120 * 16);
    p.drawArc(QRectF(x + 2, 0.5, 12, 11), 35 * 16, 110 * 16);
}

QImage StateImages() {
    // Eight cells of 16 pixels side by side, at x 0, 16 and so on up to 112; the format has no
    // alpha, so the white fill is the background.
    QImage strip(128, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    Square(p, 0, kGreen);
    Ok(p, 0);
    Square(p, 16, kGreen);
    Branches(p, 16);
    Square(p, 32, kGreen);
    EthernetPort(p, 32);
    Square(p, 48, kRed);
    EthernetPort(p, 48);
    Square(p, 64, kGreen);
    Antenna(p, 64, QColor(0xA8, 0xA8, 0xA8));
    Square(p, 80, kRed);
    Antenna(p, 80, Qt::white);
    // Amber: answered from its configured address, which is on another subnet than the adapter.
    Square(p, 96, kAmber);
    EthernetPort(p, 96);
    Square(p, 112, kAmber);
    Antenna(p, 112, Qt::white);
    // The painter is ended before the pixels are read and rewritten one by one.
    p.end();
    // The image list's mask colour (16, 0, 0) must not occur: every pixel stays opaque.
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) == qRgb(16, 0, 0))
                strip.setPixel(x, y, qRgb(17, 0, 0));
    return strip;
}

QImage Icon() {
    // Unlike the strip, the icon keeps an alpha channel and starts fully transparent.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // A small unit with its status lights ...
    p.setPen(QPen(QColor(0x1E, 0x3A, 0x5F), 1));
    p.setBrush(QColor(0x4F, 0x7C, 0xAC));
    p.drawRoundedRect(QRectF(1.5, 13.5, 22, 14), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(6, 20.5), 1.8, 1.8);
    p.setBrush(QColor(0xF2, 0xC1, 0x1D));
    p.drawEllipse(QPointF(11, 20.5), 1.8, 1.8);
    p.setBrush(QColor(0x2A, 0x2A, 0x2A));
    p.drawRect(QRectF(15, 18.5, 6, 4));
    // ... found under a magnifying glass.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 14), QPointF(30.5, 18.5));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    p.setBrush(QColor(0xCF, 0xE8, 0xFF, 170));
    p.drawEllipse(QPointF(19, 8), 7, 7);
    p.end();
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application is made, so that it starts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // The icon is written only when the strip was saved; a failure of either save gives exit
    // status 1.
    const bool ok = StateImages().save(out.filePath(QStringLiteral("bitmap133.png"))) &&
                    Icon().save(out.filePath(QStringLiteral("icon128.png")));
    return ok ? 0 : 1;
}
