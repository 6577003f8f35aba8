// For the test under Xvfb: a stand-in for the finder's window half off the right edge of the
// screen, active, then the ping window opened as "Ping Device" opens it (over the active
// window). The command is harmless: it sends nothing.

#include "pingwindow.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget finder;
    finder.setWindowTitle(QStringLiteral("Finder stand-in"));
    finder.resize(600, 400);
    const QRect area = finder.screen()->availableGeometry();
    finder.move(area.right() - 250, area.bottom() - 300);
    finder.show();
    finder.activateWindow();
    if (!QTest::qWaitForWindowActive(&finder, 10000))
        std::fputs("the stand-in never became active\n", stderr);
    lumvard::OpenPingWindow({QStringLiteral("sleep"), QStringLiteral("60")},
                            QApplication::activeWindow());
    std::puts("opened");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
