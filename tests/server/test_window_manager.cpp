// The real window under a real window manager: Xvfb with openbox, the state read back with
// xprop as the window manager sees it.

#include "wmfixture.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>

namespace {

using namespace wmtest;

class WindowManager : public WithWindowManager<testing::TestWithParam<int>> {};

TEST_P(WindowManager, StartMinimizedIsHonouredByTheWindowManager) {
    const int bRunMinimized = GetParam();
    QTemporaryDir tmp;
    const QString strSettings = tmp.filePath("halvex.ini");
    {
        QSettings ini(strSettings, QSettings::IniFormat);
        ini.setValue(KEY + "RunMinimized", bRunMinimized);
        ini.setValue(KEY + "ReadirCount", 0);
    }
    Started halvex;
    halvex.pProcess->setProcessEnvironment(m_env);
    halvex.pProcess->start(HALVEX_BIN, {"--settings", strSettings, "--port", "0"});
    const QString strId = FindWindow();
    ASSERT_FALSE(strId.isEmpty()) << "no window titled " << TITLE.toStdString();

    // WM_STATE is set by the window manager: Iconic is minimized, Normal is open.
    const QString strWanted = bRunMinimized ? "Iconic" : "Normal";
    QString strState;
    const bool bReached = QTest::qWaitFor(
        [&] {
            strState = Output("xprop", {"-id", strId, "WM_STATE", "_NET_WM_STATE"}, m_env);
            return strState.contains("window state: " + strWanted);
        },
        10000);
    EXPECT_TRUE(bReached) << strState.toStdString();
    EXPECT_EQ(strState.contains("_NET_WM_STATE_HIDDEN"), bRunMinimized != 0)
        << strState.toStdString();
}

INSTANTIATE_TEST_SUITE_P(RunMinimized, WindowManager, testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Where the window manager put a window, and how large: xwininfo's absolute corner and size.
QRect Placed(const QString& strId, const QProcessEnvironment& env) {
    const QString strInfo = Output("xwininfo", {"-id", strId}, env);
    const auto value = [&](const QString& strKey) {
        for (const QString& strLine : strInfo.split('\n'))
            if (strLine.trimmed().startsWith(strKey))
                return strLine.section(':', 1).trimmed().toInt();
        return -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                 value("Height"));
}

class SecondWindow : public WithWindowManager<testing::Test> {};

// A second window started on the port the first serves does not cover it, and is whole on the
// screen.
TEST_F(SecondWindow, OpensBesideTheFirstAndOnTheScreen) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed (make test installs it)";
    QTemporaryDir tmp;
    const QString strSettings = tmp.filePath("halvex.ini");
    QSettings(strSettings, QSettings::IniFormat).setValue(KEY + "ReadirCount", 0);
    QUdpSocket probe; // a port that was free a moment ago
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const QString strPort = QString::number(probe.localPort());
    probe.close();
    Started first;
    first.pProcess->setProcessEnvironment(m_env);
    first.pProcess->start(HALVEX_BIN, {"--settings", strSettings, "--port", strPort});
    const QString strFirst = FindWindow(TITLE + " (port");
    ASSERT_FALSE(strFirst.isEmpty());
    Started second;
    second.pProcess->setProcessEnvironment(m_env);
    second.pProcess->start(HALVEX_BIN, {"--settings", strSettings, "--port", strPort});
    // Its bind message comes first; the test answers it with Enter, as a user would.
    QString strSecond;
    for (int i = 0; i < 10 && strSecond.isEmpty(); ++i) {
        strSecond = FindWindow(TITLE + " (Not serving)", 2000);
        if (strSecond.isEmpty())
            Output("xdotool", {"key", "Return"}, m_env);
    }
    ASSERT_FALSE(strSecond.isEmpty());

    QRect a;
    QRect b;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            a = Placed(strFirst, m_env);
            b = Placed(strSecond, m_env);
            return a.width() > 0 && b.width() > 0;
        },
        10000));
    EXPECT_GE((b.topLeft() - a.topLeft()).manhattanLength(), 40)
        << a.x() << "," << a.y() << " and " << b.x() << "," << b.y();
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(b))
        << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
}

} // namespace
