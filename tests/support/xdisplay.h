#pragma once

// A virtual X display with a real window manager on it (Xvfb and openbox), for tests of a
// program's window as the window manager sees it, read back with the X tools (xprop, xwininfo,
// xdotool) run in Env().

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace lh::testsupport {

// A program's standard output once it has ended; "" when it did not end within 5 s.
QString Output(const QString& strProgram, const QStringList& args, const QProcessEnvironment& env);

// A started process, ended on every way out of a test.
struct Started {
    std::unique_ptr<QProcess> pProcess = std::make_unique<QProcess>();
    Started() = default;
    Started(Started&&) = default;
    Started& operator=(Started&& other);
    ~Started() { Stop(); }
    void Stop();
};

class XDisplay {
public:
    // Starts Xvfb with a screen of this geometry ("1024x768x24") and openbox on it, on a display
    // from 100 up (away from the low numbers other X servers on a shared machine pick first);
    // a display that goes away under us is tried again elsewhere. extra goes into Env().
    bool Start(const QString& strScreen, const QProcessEnvironment& extra = QProcessEnvironment());
    // The system's environment with DISPLAY set to it, for the X tools and the program tested.
    const QProcessEnvironment& Env() const { return m_env; }
    // Why Start failed.
    const std::string& Why() const { return m_strWhy; }

private:
    bool StartOn(int nDisplay, const QString& strScreen, const QProcessEnvironment& extra);

    // Declared in this order so that the window manager ends before its display.
    Started m_xvfb;
    Started m_wm;
    QProcessEnvironment m_env;
    std::string m_strWhy;
};

} // namespace lh::testsupport
