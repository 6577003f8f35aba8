// The real window under a real window manager: Xvfb with openbox, the state read back with
// xprop as the window manager sees it.

#include "wmfixture.h"

#include <QSettings>
#include <QTemporaryDir>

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

} // namespace
