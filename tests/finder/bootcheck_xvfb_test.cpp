// The boot-file marks on a real X display: Xvfb with openbox, the finder's window checked with
// its keyboard shortcut, and the marks read back from the screen's pixels.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

namespace {

QString Output(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Ends a started process on every way out of a test.
struct Started {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    Started() = default;
    Started(Started&&) = default;
    Started& operator=(Started&& other) {
        Stop();
        process = std::move(other.process);
        return *this;
    }
    ~Started() { Stop(); }
    void Stop() {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
};

class BootCheckMarksOnX : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (make test installs it)";
        bool up = false;
        for (int attempt = 0; attempt < 5 && !up; ++attempt)
            up = StartDisplay(100 + (::getpid() * 17 + attempt * 41) % 800);
        ASSERT_TRUE(up) << "no display with a window manager: " << m_why;
    }

    bool StartDisplay(int number) {
        m_wm = Started();
        m_xvfb = Started();
        const QString display = ":" + QString::number(number);
        m_xvfb.process->start("Xvfb", {display, "-displayfd", "1", "-screen", "0", "1024x768x24",
                                       "-nolisten", "tcp"});
        if (!QTest::qWaitFor(
                [&] {
                    return m_xvfb.process->canReadLine() ||
                           m_xvfb.process->state() == QProcess::NotRunning;
                },
                15000) ||
            !m_xvfb.process->canReadLine()) {
            m_why = "Xvfb " + display.toStdString() + " did not start";
            return false;
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", display);
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.remove("WAYLAND_DISPLAY");
        m_wm.process->setProcessEnvironment(m_env);
        m_wm.process->start("openbox", {});
        const bool managed = QTest::qWaitFor(
            [&] {
                return m_wm.process->state() == QProcess::NotRunning ||
                       Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, m_env)
                           .contains("window id");
            },
            15000);
        if (!managed || m_wm.process->state() == QProcess::NotRunning) {
            m_why = "openbox did not take the display " + display.toStdString();
            return false;
        }
        return true;
    }

    // Declared in this order so that the window manager ends before its display.
    Started m_xvfb;
    Started m_wm;
    QProcessEnvironment m_env;
    std::string m_why;
};

TEST_F(BootCheckMarksOnX, EachLineShowsTheMarkOfItsCheck) {
    // The picture stays in the build folder for docs/.
    const QString picture = QStringLiteral(PICTURE_DIR "/lumvard-bootcheck.png");
    QFile::remove(picture);
    Started marks;
    marks.process->setProcessEnvironment(m_env);
    marks.process->start(MARKS_PROGRAM, {picture});
    ASSERT_TRUE(marks.process->waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(marks.process->readAllStandardError());
    ASSERT_EQ(marks.process->exitCode(), 0) << err.toStdString();
    const QString out = QString::fromLocal8Bit(marks.process->readAllStandardOutput());
    EXPECT_EQ(out.toStdString(), "pump-controller served green\n"
                                 "door-panel fileNotFound red\n"
                                 "roof-camera noFile grey\n"
                                 "old-logger noAnswer red\n"
                                 "spare-unit noFile grey\n")
        << err.toStdString();
    EXPECT_GT(QFileInfo(picture).size(), 1000);
}

} // namespace
