// The boot-file marks on a real X display: Xvfb with openbox, the finder's window checked with
// its keyboard shortcut, and the marks read back from the screen's pixels.

#include "xdisplay.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using lh::testsupport::Started;

class BootCheckMarksOnX : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (make test installs it)";
        ASSERT_TRUE(m_display.Start("1024x768x24"))
            << "no display with a window manager: " << m_display.Why();
    }

    lh::testsupport::XDisplay m_display;
};

TEST_F(BootCheckMarksOnX, EachLineShowsTheMarkOfItsCheck) {
    // The picture stays in the build folder for docs/.
    const QString picture = QStringLiteral(PICTURE_DIR "/lumvard-bootcheck.png");
    QFile::remove(picture);
    Started marks;
    marks.pProcess->setProcessEnvironment(m_display.Env());
    marks.pProcess->start(MARKS_PROGRAM, {picture});
    ASSERT_TRUE(marks.pProcess->waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(marks.pProcess->readAllStandardError());
    ASSERT_EQ(marks.pProcess->exitCode(), 0) << err.toStdString();
    const QString out = QString::fromLocal8Bit(marks.pProcess->readAllStandardOutput());
    EXPECT_EQ(out.toStdString(), "pump-controller served green\n"
                                 "door-panel fileNotFound red\n"
                                 "roof-camera noFile grey\n"
                                 "old-logger noAnswer red\n"
                                 "spare-unit noFile grey\n")
        << err.toStdString();
    EXPECT_GT(QFileInfo(picture).size(), 1000);
}

} // namespace
