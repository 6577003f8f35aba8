// Real clients through a relay that loses a share of the datagrams each way, every copy of a
// packet as likely to be lost as the first: each transfer must arrive byte-identical.

#include "InteropSupport.h"
#include "LossyProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

const QString LOOPBACK = "127.0.0.1";

enum class Direction { Download, Upload };

struct LossCase {
    const char* pName;
    const char* pProgram;
    Direction direction;
    int nLossPercent;
    unsigned nSeed;
};

// The clients as a user runs them; curl resends after a fiftieth of its --max-time.
QStringList ClientArgs(const LossCase& c, quint16 nPort, const QString& strLocal,
                       const QString& strRemote) {
    const QString strPort = QString::number(nPort);
    const QString strUrl = QString("tftp://127.0.0.1:%1/%2").arg(strPort, strRemote);
    const bool bGet = c.direction == Direction::Download;
    const QString strProgram = c.pProgram;
    if (strProgram == "curl")
        return {"--tftp-no-options", "--max-time", "150", "-sS", bGet ? "-o" : "-T", strLocal,
                strUrl};
    if (strProgram == "tftp")
        return {"-m", "octet", LOOPBACK, strPort, "-c", bGet ? "get" : "put",
                bGet ? strRemote : strLocal, bGet ? strLocal : strRemote};
    return {bGet ? "-g" : "-p", "-r", strRemote, "-l", strLocal, LOOPBACK, strPort};
}

class Loss : public testing::TestWithParam<LossCase> {};

TEST_P(Loss, TransferArrivesWhole) {
    const LossCase& c = GetParam();
    if (!HaveProgram(c.pProgram))
        GTEST_SKIP() << c.pProgram << " is not installed ('make test' installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strRoot = dir.path();
    for (const char* pSub : {"read", "write", "local", "logs"})
        QDir().mkpath(strRoot + "/" + pSub);
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--read-dir", strRoot + "/read", "--write-dir", strRoot + "/write",
                              "--enable-write"},
                             strRoot + "/logs"));
    LossyProxy proxy(server.Port(), c.nSeed, c.nLossPercent / 100.0, -1, 280000, true);
    ASSERT_TRUE(proxy.Start());

    // A few dozen blocks: enough for many losses, few enough for the suite's time.
    const int nBlocks = c.nLossPercent >= 30 ? 24 : 32;
    const QByteArray content = RandomBytes(nBlocks * 512 + 100, c.nSeed);
    const bool bUpload = c.direction == Direction::Upload;
    const QString strSource = strRoot + (bUpload ? "/local/up.bin" : "/read/down.bin");
    const QString strTarget = strRoot + (bUpload ? "/write/up.bin" : "/local/down.bin");
    ASSERT_TRUE(WriteBytes(strSource, content));
    const ClientRun run = RunProgram(
        c.pProgram,
        ClientArgs(c, proxy.Port(), bUpload ? strSource : strTarget,
                   bUpload ? "up.bin" : "down.bin"),
        270000);
    proxy.Stop();
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, 0) << run.output.toStdString();
    EXPECT_EQ(Sha256Of(strTarget), Sha256Of(strSource));
    EXPECT_GT(proxy.Dropped(), 0);
    const int nSent = proxy.Dropped() + proxy.Passed();
    std::printf("%s: %d of %d datagrams dropped\n", c.pName, proxy.Dropped(), nSent);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.StdErr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Relay, Loss,
    testing::Values(LossCase{"CurlDownload10", "curl", Direction::Download, 10, 101},
                    LossCase{"CurlUpload10", "curl", Direction::Upload, 10, 102},
                    LossCase{"TftpHpaDownload10", "tftp", Direction::Download, 10, 103},
                    LossCase{"TftpHpaUpload10", "tftp", Direction::Upload, 10, 104},
                    LossCase{"AtftpDownload10", "atftp", Direction::Download, 10, 105},
                    LossCase{"AtftpUpload10", "atftp", Direction::Upload, 10, 106},
                    LossCase{"CurlDownload30", "curl", Direction::Download, 30, 301},
                    LossCase{"CurlUpload30", "curl", Direction::Upload, 30, 302},
                    LossCase{"TftpHpaDownload30", "tftp", Direction::Download, 30, 303},
                    LossCase{"TftpHpaUpload30", "tftp", Direction::Upload, 30, 304},
                    LossCase{"AtftpDownload30", "atftp", Direction::Download, 30, 305},
                    LossCase{"AtftpUpload30", "atftp", Direction::Upload, 30, 306}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.pName; });

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
