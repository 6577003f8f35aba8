// The ping window on a real X display (Xvfb with openbox): it opens over the finder's window,
// above it in the window manager's stacking, and wholly on the screen, also when the finder
// stands at the screen's edge.

#include "xdisplay.h"

#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using lh::testsupport::Output;
using lh::testsupport::Started;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

TEST(PingWindowOnX, OpensOverTheFinderAndOnScreen) {
    for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (make test installs it)";
    lh::testsupport::XDisplay display;
    ASSERT_TRUE(display.Start("1024x768x24")) << "no display: " << display.Why();
    const QProcessEnvironment env = display.Env();
    Started program;
    program.pProcess->setProcessEnvironment(env);
    program.pProcess->start(PLACEMENT_PROGRAM, {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.pProcess->readAllStandardOutput().contains("opened"); }, 20000))
        << program.pProcess->readAllStandardError().toStdString();

    auto find = [&](const char* name) {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = Output("xdotool", {"search", "--onlyvisible", "--name", name}, env)
                         .section('\n', 0, 0)
                         .trimmed();
                return !id.isEmpty();
            },
            10000);
        return id;
    };
    const QString finder = find("^Finder stand-in$");
    const QString ping = find("^sleep 60$");
    ASSERT_FALSE(finder.isEmpty());
    ASSERT_FALSE(ping.isEmpty());

    // Above the finder in the window manager's stacking (bottom first).
    const QString stacking = Output("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, env);
    QList<qulonglong> order;
    for (const QString& hex : stacking.section('#', 1).split(',', Qt::SkipEmptyParts))
        order << hex.trimmed().toULongLong(nullptr, 16);
    const auto at = [&](const QString& id) { return order.indexOf(id.toULongLong()); };
    ASSERT_GE(at(finder), 0) << stacking.toStdString();
    EXPECT_GT(at(ping), at(finder)) << stacking.toStdString();

    // Wholly on the 1024x768 screen, and over the finder's part of it.
    const QString info = Output("xwininfo", {"-id", ping}, env);
    auto field = [&](const char* name) {
        return info.section(QString::fromLatin1(name), 1, 1).section('\n', 0, 0).trimmed().toInt();
    };
    const Geometry g{field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                     field("Width:"), field("Height:")};
    EXPECT_GE(g.x, 0) << info.toStdString();
    EXPECT_GE(g.y, 0) << info.toStdString();
    EXPECT_LE(g.x + g.width, 1024) << info.toStdString();
    EXPECT_LE(g.y + g.height, 768) << info.toStdString();
    EXPECT_GT(g.x + g.width, 1024 - 250) << "not over the finder: " << info.toStdString();
}

} // namespace
