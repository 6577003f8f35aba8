// A transfer that did not move its whole file is never told or logged as a success: a download
// whose file is cut, rewritten or copied over while a real client fetches it, and an upload that
// ends at another size than its client announced, against the real server.

#include "HoldingRelay.h"
#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// At 512-byte blocks the 20 MiB file is 40960 blocks, so holding at block 4096 leaves nine tenths
// of it still to send when the file changes; the failure pattern below spells this same size as
// 20971520 bytes.
constexpr qsizetype FILE_SIZE = 20 * 1024 * 1024;
// The client's ACK of this block waits in the relay while the file changes: 2 MiB in.
constexpr uint16_t HOLD_AT = 4096;

// Starts the real server process with read and write folders, writes enabled, options on and a log
// file, all kept under a temporary folder that goes away with the fixture.
class ServedFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"read", "write", "local", "logs"})
            QDir().mkpath(Path(pSub));
        ASSERT_TRUE(m_server.Start({"--read-dir", Path("read"), "--write-dir", Path("write"),
                                    "--enable-write", "--options", "--log", Path("logs/log")},
                                   Path("logs")))
            << m_server.StdErr().toStdString();
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    // Opens the log again on each call, so a check sees lines written after the client exited; an
    // unreadable log reads as empty.
    QString Log() const {
        QFile file(Path("logs/log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Waits for the log's line about how the transfer of strSubject ended.
    bool WaitForEnd(const QString& strSubject) const {
        // Polls for up to 20 s, since the server can log how the transfer ended after the client
        // process has already finished.
        return QTest::qWaitFor(
            [&] {
                const QString strLog = Log();
                return strLog.contains(strSubject + " finished") ||
                       strLog.contains(strSubject + " failed");
            },
            20000);
    }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

struct Change {
    const char* pName;
    QStringList command; // run in the read folder
    bool bStillWhole;    // the server keeps serving the file it opened
};

struct Client {
    const char* pName;
    const char* pProgram;
    QStringList (*get)(quint16 nPort, const QString& strLocal);
};

// Each entry builds the download command for one client, aimed at the port it is given, which is
// the relay's, so that an ACK can be held on its way to the server.
const Client CLIENTS[] = {
    {"curl", "curl",
     [](quint16 nPort, const QString& strLocal) {
         return QStringList{"--tftp-no-options",
                            "--max-time",
                            "60",
                            "-sS",
                            "-o",
                            strLocal,
                            QString("tftp://127.0.0.1:%1/served.bin").arg(nPort)};
     }},
    {"tftp_hpa", "tftp",
     [](quint16 nPort, const QString& strLocal) {
         return QStringList{"-m", "octet", "127.0.0.1",  QString::number(nPort),
                            "-c", "get",   "served.bin", strLocal};
     }},
};

// Truncation leaves the file shorter than the 2 MiB already sent. dd writes 1 MiB at the 10 MiB
// offset without truncating, and cp copies into the same file, so both keep the 20 MiB size and
// only the content and the modification time change. mv puts another file under the name while the
// server still holds the old one open.
const Change CHANGES[] = {
    {"Truncated", {"truncate", "-s", "100k", "served.bin"}, false},
    {"RewrittenInPlace",
     {"dd", "if=other.bin", "of=served.bin", "bs=1M", "count=1", "seek=10", "conv=notrunc",
      "status=none"},
     false},
    {"SplicedByCopy", {"cp", "other.bin", "served.bin"}, false},
    {"ReplacedByRename", {"mv", "other.bin", "served.bin"}, true},
};

// Lets gtest name a parameter by pName when printing it.
void PrintTo(const Client& client, std::ostream* os) {
    *os << client.pName;
}

void PrintTo(const Change& change, std::ostream* os) {
    *os << change.pName;
}

class ChangedDownload : public ServedFile,
                        public testing::WithParamInterface<std::tuple<Client, Change>> {};

TEST_P(ChangedDownload, IsNeverASuccess) {
    const auto& [client, change] = GetParam();
    if (!HaveProgram(client.pProgram))
        GTEST_SKIP() << client.pProgram << " is not installed ('make test' installs it)";
    // Seeds 1 and 2 give the two files different bytes, so copying or moving other.bin over
    // served.bin changes its content.
    const QByteArray original = RandomBytes(FILE_SIZE, 1);
    ASSERT_TRUE(WriteBytes(Path("read/served.bin"), original));
    ASSERT_TRUE(WriteBytes(Path("read/other.bin"), RandomBytes(FILE_SIZE, 2)));
    // Written long ago, as a served image is: the change gives it another modification time.
    ASSERT_TRUE(RunProgram("touch", {"-d", "2001-01-01", Path("read/served.bin")}).nExitCode == 0);

    // The relay stands between client and server and holds the client's ACK of block HOLD_AT.
    HoldingRelay relay(m_server.Port(), HOLD_AT, 90000);
    ASSERT_TRUE(relay.Start());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Leaves neither client any input to wait on.
    process.setStandardInputFile(QProcess::nullDevice());
    const QString strLocal = Path("local/served.bin");
    process.start(client.pProgram, client.get(relay.Port(), strLocal));
    // The change must run only once the ACK is held: by then part of the old file has been sent,
    // and the rest is read after the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.Holding(); }, 30000));
    QProcess command;
    command.setWorkingDirectory(Path("read"));
    command.start(change.command.first(), change.command.mid(1));
    ASSERT_TRUE(command.waitForFinished(30000) && command.exitCode() == 0);
    // Let go only after the change has finished, so the server's next read sees the changed file.
    relay.Release();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAll();
    relay.Stop();

    const QString strSubject = "Download of served.bin";
    ASSERT_TRUE(WaitForEnd(strSubject)) << Log().toStdString();
    QFile local(strLocal);
    const QByteArray got = local.open(QIODevice::ReadOnly) ? local.readAll() : QByteArray();
    // After the rename the server still reads the file it opened, so the client gets the original
    // bytes and the log counts all of them.
    if (change.bStillWhole) {
        EXPECT_EQ(process.exitCode(), 0) << output.data();
        EXPECT_TRUE(got == original) << DifferenceOf(Path("read/served.bin"), strLocal);
        EXPECT_TRUE(Log().contains(QString(" finished: %1 of %1 bytes").arg(FILE_SIZE)));
        return;
    }
    // curl says so by its exit status; tftp-hpa prints the server's error.
    if (client.pName == std::string("curl"))
        EXPECT_NE(process.exitCode(), 0) << output.data();
    else
        EXPECT_TRUE(output.contains("File changed while being sent")) << output.data();
    // The client holds fewer bytes than the file had.
    EXPECT_LT(got.size(), original.size());
    // No line for this download may say it finished.
    EXPECT_FALSE(Log().contains(QRegularExpression("Download of served\\.bin[^\n]* finished")))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QRegularExpression(
        R"(ERROR 127\.0\.0\.1:\d+ Download of served\.bin failed, file changed while being )"
        R"(sent[^\n]*: \d+ of 20971520 bytes)")))
        << Log().toStdString();
    EXPECT_TRUE(m_server.WaitForText("Read of served.bin failed at block "));
}

INSTANTIATE_TEST_SUITE_P(Clients, ChangedDownload,
                         testing::Combine(testing::ValuesIn(CLIENTS), testing::ValuesIn(CHANGES)),
                         [](const testing::TestParamInfo<std::tuple<Client, Change>>& info) {
                             // Names each case client_change, as curl_Truncated.
                             return std::string(std::get<0>(info.param).pName) + "_" +
                                    std::get<1>(info.param).pName;
                         });

// An upload whose blocks add up to another size than its tsize: curl's DATA 1 after a repeated
// OACK carries the file's second block, and the first is never sent.
TEST_F(ServedFile, UploadOfAnotherSizeThanAnnouncedIsRefused) {
    const QByteArray old = RandomBytes(3000, 3);
    ASSERT_TRUE(WriteBytes(Path("write/up.bin"), old));
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    // Sends one datagram and waits up to 10 s for a reply; on timeout it returns an empty
    // datagram, whose data then fails the comparison instead of hanging the test.
    const auto Exchange = [&](const QByteArray& datagram, quint16 nPort) {
        socket.writeDatagram(datagram, QHostAddress::LocalHost, nPort);
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(10000))
            return QNetworkDatagram();
        return socket.receiveDatagram();
    };
    const QByteArray second = RandomBytes(100, 4);
    // A TFTP write request for up.bin announcing tsize 612; the length is given because the
    // literal holds zero bytes.
    const QNetworkDatagram oack = Exchange(QByteArray("\0\2up.bin\0octet\0tsize\0"
                                                      "612\0",
                                                      25),
                                           m_server.Port());
    // The OACK repeats the tsize of 612, so the transfer has accepted the announced size.
    ASSERT_EQ(oack.data(), QByteArray("\0\6tsize\0"
                                      "612\0",
                                      12));
    // The server answers from the transfer's own port, so the DATA must go there.
    const quint16 nTransfer = static_cast<quint16>(oack.senderPort());
    // DATA block 1 with 100 bytes is shorter than 512 and so ends the upload at 100 bytes, not
    // 612; the answer is an ERROR with code 0 and this text.
    EXPECT_EQ(Exchange(QByteArray("\0\3\0\1", 4) + second, nTransfer).data(),
              QByteArray("\0\5\0\0File size differs from the size announced (tsize)\0", 54));

    QFile kept(Path("write/up.bin"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The refused upload leaves the old 3000 bytes in place.
    EXPECT_TRUE(kept.readAll() == old);
    EXPECT_TRUE(WaitForEnd("Upload of up.bin")) << Log().toStdString();
    // Hidden files are listed too, so a leftover partial file would show up here.
    EXPECT_EQ(QDir(Path("write")).entryList(QDir::Files | QDir::Hidden), QStringList{"up.bin"});
    EXPECT_TRUE(Log().contains(QRegularExpression(
        R"(ERROR 127\.0\.0\.1:\d+ Upload of up\.bin failed, not the size announced )"
        R"(\(100 bytes came, 612 announced\)[^\n]*: 100 of 612 bytes)")))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains("Finished"));

    // curl announces its file's size; a whole upload with options is stored.
    if (!HaveProgram("curl"))
        return;
    // An upload of 100000 bytes by curl, which announces its size, shows that a whole upload with
    // options is still stored.
    const QByteArray whole = RandomBytes(100000, 5);
    ASSERT_TRUE(WriteBytes(Path("local/up.bin"), whole));
    const ClientRun run =
        RunProgram("curl", {"--max-time", "30", "-sS", "-T", Path("local/up.bin"),
                            QString("tftp://127.0.0.1:%1/up.bin").arg(m_server.Port())});
    EXPECT_EQ(run.nExitCode, 0) << run.output.data();
    EXPECT_TRUE(m_server.WaitForLine("Finished"));
    EXPECT_EQ(Sha256Of(Path("write/up.bin")), Sha256Of(Path("local/up.bin")));
}

} // namespace
