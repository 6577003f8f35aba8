// Takes a picture of one window of an X display, as that display shows it:
//   server_grab WINDOW_ID OUTPUT.png
// For the pictures in docs/ where ImageMagick's import is not at hand.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: server_grab WINDOW_ID OUTPUT.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    bool bOk = false;
    const WId id = QString::fromLatin1(argv[1]).toULongLong(&bOk, 0);
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!bOk || pScreen == nullptr)
        return 1;
    const QPixmap picture = pScreen->grabWindow(id);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
