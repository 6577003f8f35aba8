// The real window under a real window manager: Xvfb with openbox, the state read back with
// xprop as the window manager sees it.

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");
const QString TITLE = QStringLiteral("Halvex server");

QString Output(const QString& strProgram, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(strProgram, args);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Ends a started process on every way out of a test.
struct Started {
    std::unique_ptr<QProcess> pProcess = std::make_unique<QProcess>();
    Started() = default;
    Started(Started&&) = default;
    Started& operator=(Started&& other) {
        Stop();
        pProcess = std::move(other.pProcess);
        return *this;
    }
    ~Started() { Stop(); }
    void Stop() {
        if (!pProcess || pProcess->state() == QProcess::NotRunning)
            return;
        pProcess->terminate();
        if (!pProcess->waitForFinished(5000)) {
            pProcess->kill();
            pProcess->waitForFinished(2000);
        }
    }
};

class WindowManager : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        for (const char* pTool : {"Xvfb", "openbox", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(pTool).isEmpty())
                GTEST_SKIP() << pTool << " is not installed (make test installs it)";
        // Displays from 100 up, away from the low numbers that other X servers on a shared
        // machine pick first; a display that goes away under us is tried again elsewhere.
        bool bUp = false;
        for (int nAttempt = 0; nAttempt < 5 && !bUp; ++nAttempt)
            bUp = StartDisplay(100 + (::getpid() * 13 + nAttempt * 37) % 800);
        ASSERT_TRUE(bUp) << "no display with a window manager: " << m_strWhy;
    }

    bool StartDisplay(int nDisplay) {
        m_wm = Started();
        m_xvfb = Started();
        const QString strDisplay = ":" + QString::number(nDisplay);
        // Xvfb writes the display number to our end of stdout once it accepts clients.
        m_xvfb.pProcess->start("Xvfb", {strDisplay, "-displayfd", "1", "-screen", "0",
                                        "1024x768x24", "-nolisten", "tcp"});
        if (!QTest::qWaitFor(
                [&] {
                    return m_xvfb.pProcess->canReadLine() ||
                           m_xvfb.pProcess->state() == QProcess::NotRunning;
                },
                15000) ||
            !m_xvfb.pProcess->canReadLine()) {
            m_strWhy = "Xvfb " + strDisplay.toStdString() + " did not start";
            return false;
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", strDisplay);
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.remove("WAYLAND_DISPLAY");

        m_wm.pProcess->setProcessEnvironment(m_env);
        m_wm.pProcess->start("openbox", {});
        const bool bManaged = QTest::qWaitFor(
            [&] {
                return m_wm.pProcess->state() == QProcess::NotRunning ||
                       Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, m_env)
                           .contains("window id");
            },
            15000);
        if (!bManaged || m_wm.pProcess->state() == QProcess::NotRunning) {
            m_strWhy = "openbox did not take the display " + strDisplay.toStdString() + ": " +
                       m_wm.pProcess->readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // The id of the top-level window with the server's title, once it is mapped.
    QString FindWindow() {
        QString strId;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& strLine :
                     Output("xwininfo", {"-root", "-tree"}, m_env).split('\n')) {
                    if (strLine.contains("\"" + TITLE + "\"")) {
                        strId = strLine.trimmed().section(' ', 0, 0);
                        return true;
                    }
                }
                return false;
            },
            20000);
        return strId;
    }

    // Declared in this order so that the window manager ends before its display.
    Started m_xvfb;
    Started m_wm;
    QProcessEnvironment m_env;
    std::string m_strWhy;
};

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
