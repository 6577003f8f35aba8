// What a transfer leaves in the window's log: its events, never its progress, which the
// transfer list shows.
#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "logmodel.h"
#include "transfermodel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

// Serves one file from a temporary read directory and plays the TFTP client by hand over a UDP
// socket, so the test decides when each block is acknowledged. SetUp writes slow.bin and points
// the settings' single read root at its folder before the window loads them. The test holds each
// ACK until the transfer list shows that block's bytes, then reads the log for lines naming the
// file, which must be exactly a start line and a finish line.
class TransferLogTest : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        ASSERT_TRUE(QDir(m_tmp.path()).mkpath("files"));
        QFile file(m_tmp.filePath("files/slow.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 6 * 512 - 100 = 2972 bytes: five full blocks and a sixth of 412. The loop below
        // therefore sees BLOCKS DATA packets, and the finish line reads 2972 of 2972.
        file.write(QByteArray(BLOCKS * 512 - 100, 's'));
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_tmp.filePath("files"));
    }
    static constexpr int BLOCKS = 6;
    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

QByteArray Ack(int nBlock) {
    // The length 2 is needed because the literal starts with a NUL byte. The two bytes are the ACK
    // opcode, and the block number follows high byte first, so block 258 gives the bytes 0 4 1 2.
    QByteArray ack("\0\4", 2);
    return ack.append(static_cast<char>(nBlock >> 8)).append(static_cast<char>(nBlock & 0xFF));
}

// The client holds each ACK until the window has shown the transfer's progress, so progress is
// reported several times over the download, as in a long one.
TEST_F(TransferLogTest, ALongDownloadLeavesItsStartAndEndInTheLogAndNoProgressLines) {
    CHalvexDlg dlg(0, &m_chooser);
    dlg.LoadSettings();
    ASSERT_TRUE(dlg.Create());
    CTransferModel& transfers = dlg.Transfers();
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram(TftpProbe::Request(1, "slow.bin"), QHostAddress::LocalHost,
                         dlg.Socket().LocalPort());
    quint16 nTransferPort = 0;
    int nShownProgress = 0;
    for (int nBlock = 1; nBlock <= BLOCKS; ++nBlock) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, 10000))
            << "no DATA " << nBlock;
        while (client.hasPendingDatagrams()) // resends of the block held
            client.readDatagram(nullptr, 0, nullptr, &nTransferPort);
        // The sender port recorded while reading is the transfer's own port, which differs from
        // the listening port the request went to, and the ACK must go there.
        client.writeDatagram(Ack(nBlock), QHostAddress::LocalHost, nTransferPort);
        if (nBlock == BLOCKS)
            break;
        const quint64 nAcked = static_cast<quint64>(nBlock) * 512;
        // A timeout here is not a failure; it only leaves the count lower, and the check after the
        // loop needs more than one shown step. Block 3, for example, waits for 1536 bytes in the
        // row.
        if (QTest::qWaitFor(
                [&] {
                    return transfers.rowCount() == 1 &&
                           transfers.index(0, 0).data(CTransferModel::BytesRole).toULongLong() >=
                               nAcked;
                },
                5000))
            ++nShownProgress;
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transfers.index(0, 0).data(CTransferModel::EndedRole).toBool(); }, 10000));
    ASSERT_GT(nShownProgress, 1) << "the list never showed the download's progress";

    QStringList lines;
    for (int i = 0; i < dlg.Log().rowCount(); ++i)
        if (dlg.Log().LineText(i).contains("slow.bin"))
            lines << dlg.Log().LineText(i);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("download of slow.bin from ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(" started")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" finished: 2972 of 2972 bytes")) << lines[1].toStdString();
}

} // namespace
