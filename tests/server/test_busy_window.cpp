// The server serves from a thread of its own: a download goes on to its end while the window's
// thread is held (a message box open, a slow paint), and the window catches up afterwards.
#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "settingsstore.h"
#include "transfermodel.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

constexpr qint64 FILE_SIZE = 4 * 1024 * 1024;

class BusyWindowTest : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        m_strCurl = QStandardPaths::findExecutable("curl");
        if (m_strCurl.isEmpty())
            GTEST_SKIP() << "curl is not installed (make test installs it)";
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_tmp.path());
        QFile file(m_tmp.filePath("image.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(FILE_SIZE, 'i')), FILE_SIZE);
    }

    // Downloads image.bin with curl and waits for it without running the event loop: the
    // window's thread is held all the while. Returns curl's exit code.
    int DownloadHoldingTheWindow(quint16 nPort) {
        QProcess curl;
        curl.start(m_strCurl, {"--silent", "--show-error", "--max-time", "60", "--tftp-no-options",
                               "-o", m_tmp.filePath("got.bin"),
                               QStringLiteral("tftp://127.0.0.1:%1/image.bin").arg(nPort)});
        if (!curl.waitForFinished(70000))
            return -1;
        m_strCurlErrors = curl.readAllStandardError();
        return curl.exitCode();
    }

    QString m_strCurl;
    QString m_strCurlErrors;
    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

TEST_F(BusyWindowTest, DownloadFinishesWhileAMessageBoxHoldsTheWindow) {
    CHalvexDlg dlg(0, &m_chooser);
    dlg.LoadSettings();
    ASSERT_TRUE(dlg.Create());
    const quint16 nPort = dlg.Socket().LocalPort();

    int nExit = -2;
    m_boxes.m_onShow = [&] { nExit = DownloadHoldingTheWindow(nPort); };
    // Adding the folder that is listed already opens a box.
    m_chooser.m_answers = {m_tmp.path().toStdString()};
    dlg.OnAddDir();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nExit != -2; }, 90000));
    EXPECT_EQ(m_boxes.m_texts, QStringList{m_tmp.path() + " is a read folder already."});
    EXPECT_EQ(nExit, 0) << m_strCurlErrors.toStdString();
    EXPECT_EQ(QFileInfo(m_tmp.filePath("got.bin")).size(), FILE_SIZE);

    // The window catches up: the row has every byte.
    CTransferModel& model = dlg.Transfers();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.rowCount() == 1 &&
                   model.index(0, 0).data(CTransferModel::EndedRole).toBool();
        },
        10000));
    EXPECT_EQ(model.index(0, 0).data(CTransferModel::BytesRole).toLongLong(), FILE_SIZE);
    EXPECT_EQ(model.index(0, CTransferModel::State).data().toString(), "Finished");
}

TEST_F(BusyWindowTest, DownloadFinishesWhileTheWindowsThreadIsBusy) {
    CHalvexDlg dlg(0, &m_chooser);
    dlg.LoadSettings();
    ASSERT_TRUE(dlg.Create());
    // As a paint that takes as long as the whole download: no event is handled meanwhile.
    EXPECT_EQ(DownloadHoldingTheWindow(dlg.Socket().LocalPort()), 0)
        << m_strCurlErrors.toStdString();
    EXPECT_EQ(QFileInfo(m_tmp.filePath("got.bin")).size(), FILE_SIZE);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dlg.Transfers().rowCount() == 1 &&
                     dlg.Transfers().index(0, 0).data(CTransferModel::EndedRole).toBool(); },
        10000));
}

} // namespace
