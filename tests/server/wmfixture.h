#pragma once

// A virtual X display with a real window manager (Xvfb and openbox) for tests of the server's
// window, the state read back with xprop and xwininfo as the window manager sees it.

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace wmtest {

inline const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");
// The title begins with this; the rest says whether and where it serves.
inline const QString TITLE = QStringLiteral("Halvex server");

inline QString Output(const QString& strProgram, const QStringList& args,
                      const QProcessEnvironment& env) {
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

template <class Base> class WithWindowManager : public Base {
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

    // The id of the top-level window whose title begins with strTitle, once it is mapped.
    QString FindWindow(const QString& strTitle = TITLE, int nTimeoutMs = 20000) {
        QString strId;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& strLine :
                     Output("xwininfo", {"-root", "-tree"}, m_env).split('\n')) {
                    if (strLine.contains("\"" + strTitle)) {
                        strId = strLine.trimmed().section(' ', 0, 0);
                        return true;
                    }
                }
                return false;
            },
            nTimeoutMs);
        return strId;
    }

    // Declared in this order so that the window manager ends before its display.
    Started m_xvfb;
    Started m_wm;
    QProcessEnvironment m_env;
    std::string m_strWhy;
};

} // namespace wmtest
