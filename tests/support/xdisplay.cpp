/*
 * Runs Xvfb and openbox as child processes for tests and waits until each one is ready. Start
 * derives a display number from the process id and tries up to five numbers. For each number,
 * StartOn stops any earlier pair and waits for Xvfb to report its display. It then builds the
 * environment and waits until xprop sees openbox's check window. Started ends its process with
 * terminate, and with kill after 5 s.
 */
#include "xdisplay.h"

#include <QTest>

#include <unistd.h>

namespace lh::testsupport {

QString Output(const QString& strProgram, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(strProgram, args);
    // A program still running after 5 s is killed and its output dropped, so a timeout gives the
    // caller an empty string.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

Started& Started::operator=(Started&& other) {
    Stop();
    pProcess = std::move(other.pProcess);
    return *this;
}

void Started::Stop() {
    if (!pProcess || pProcess->state() == QProcess::NotRunning)
        return;
    pProcess->terminate();
    if (!pProcess->waitForFinished(5000)) {
        pProcess->kill();
        pProcess->waitForFinished(2000);
    }
}

bool XDisplay::Start(const QString& strScreen, const QProcessEnvironment& extra) {
    for (int nAttempt = 0; nAttempt < 5; ++nAttempt) {
        // Numbers stay in 100..899; with a pid of 1000, attempt 0 gives 100 + 13000 % 800 = 300
        // and attempt 1 gives 100 + 13037 % 800 = 337.
        if (StartOn(100 + (::getpid() * 13 + nAttempt * 37) % 800, strScreen, extra))
            return true;
    }
    return false;
}

bool XDisplay::StartOn(int nDisplay, const QString& strScreen, const QProcessEnvironment& extra) {
    // The window manager is stopped before its display.
    m_wm = Started();
    m_xvfb = Started();
    const QString strDisplay = ":" + QString::number(nDisplay);
    // Xvfb writes the display number to our end of stdout once it accepts clients.
    m_xvfb.pProcess->start(
        "Xvfb", {strDisplay, "-displayfd", "1", "-screen", "0", strScreen, "-nolisten", "tcp"});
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
    m_env.insert(extra);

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

} // namespace lh::testsupport
