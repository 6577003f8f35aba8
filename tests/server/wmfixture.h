#pragma once

// A virtual X display with a real window manager (Xvfb and openbox) for tests of the server's
// window, the state read back with xprop and xwininfo as the window manager sees it.

#include "xdisplay.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace wmtest {

inline const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");
// The title begins with this; the rest says whether and where it serves.
inline const QString TITLE = QStringLiteral("Halvex server");

using lh::testsupport::Output;
using lh::testsupport::Started;

template <class Base> class WithWindowManager : public Base {
protected:
    void SetUp() override {
        for (const char* pTool : {"Xvfb", "openbox", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(pTool).isEmpty())
                GTEST_SKIP() << pTool << " is not installed (make test installs it)";
        ASSERT_TRUE(m_display.Start("1024x768x24"))
            << "no display with a window manager: " << m_display.Why();
        m_env = m_display.Env();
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

    lh::testsupport::XDisplay m_display;
    QProcessEnvironment m_env;
};

} // namespace wmtest
