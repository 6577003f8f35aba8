// Real clients through a relay that loses a share of the datagrams each way, every copy of a
// packet as likely to be lost as the first, and on a link that also doubles and reorders them:
// each transfer must arrive byte-identical.

#include "InteropSupport.h"
#include "LossyProxy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tftp, atftp and busybox clients get this address as a separate argument, while curl has the
// same address spelled into its URL.
const QString LOOPBACK = "127.0.0.1";

// Which way the file travels: Download reads from the server's read folder, Upload writes into its
// write folder.
enum class Direction { Download, Upload };

// Lossy only drops datagrams; Disorderly also has the proxy double and reorder them, through
// SetDisorder.
enum class Link { Lossy, Disorderly };

// One relay case. nLossPercent becomes the proxy's loss fraction, and nSeed seeds both the proxy
// and the random file content.
struct LossCase {
    const char* pName;
    const char* pProgram;
    Direction direction;
    int nLossPercent;
    unsigned nSeed;
    bool bOptions = false; // atftp with blksize 1468 and windowsize 16
    Link link = Link::Lossy; // Disorderly: a fifth of the packets doubled, a tenth reordered
};

// The clients as a user runs them; curl resends after a fiftieth of its --max-time.
QStringList ClientArgs(const LossCase& c, quint16 nPort, const QString& strLocal,
                       const QString& strRemote) {
    // Three argument styles: curl takes a URL, tftp takes host, port and a -c command, and the
    // others take -g or -p with -r and -l. busybox additionally needs "tftp" in front to pick its
    // applet.
    const QString strPort = QString::number(nPort);
    const QString strUrl = QString("tftp://127.0.0.1:%1/%2").arg(strPort, strRemote);
    const bool bGet = c.direction == Direction::Download;
    const QString strProgram = c.pProgram;
    // With --max-time 150, a fiftieth is 3 s between resends. --tftp-no-options keeps curl to
    // plain requests.
    if (strProgram == "curl")
        return {"--tftp-no-options", "--max-time", "150", "-sS", bGet ? "-o" : "-T", strLocal,
                strUrl};
    // The order of the file names follows the command: get takes remote then local, put takes
    // local then remote.
    if (strProgram == "tftp")
        return {"-m", "octet", LOOPBACK, strPort, "-c", bGet ? "get" : "put",
                bGet ? strRemote : strLocal, bGet ? strLocal : strRemote};
    QStringList args = {bGet ? "-g" : "-p", "-r", strRemote, "-l", strLocal, LOOPBACK, strPort};
    if (strProgram == "busybox")
        args.prepend("tftp");
    // The option flags are prepended ahead of every other argument. Only the atftp window cases
    // set bOptions, but a curl or tftp case never reaches this line.
    if (c.bOptions)
        args = QStringList{"--option", "blksize 1468", "--option", "windowsize 16"} + args;
    return args;
}

class Loss : public testing::TestWithParam<LossCase> {};

TEST_P(Loss, TransferArrivesWhole) {
    const LossCase& c = GetParam();
    // A missing client skips the case instead of failing it.
    if (!HaveProgram(c.pProgram))
        GTEST_SKIP() << c.pProgram << " is not installed ('make test' installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strRoot = dir.path();
    // Four folders: read is served, write receives uploads, local is the client's side, and logs
    // is where the server writes its logs.
    for (const char* pSub : {"read", "write", "local", "logs"})
        QDir().mkpath(strRoot + "/" + pSub);
    ServerProcess server;
    // Writes and options are enabled on every run so that upload and windowed cases all run
    // against one server setup.
    ASSERT_TRUE(server.Start({"--read-dir", strRoot + "/read", "--write-dir", strRoot + "/write",
                              "--enable-write", "--options"},
                             strRoot + "/logs"));
    // The loss fraction is the percentage over 100, so 10 becomes 0.1. The client talks to the
    // proxy's port, never to the server's directly.
    LossyProxy proxy(server.Port(), c.nSeed, c.nLossPercent / 100.0, -1, 280000, true);
    if (c.link == Link::Disorderly)
        proxy.SetDisorder(0.2, 0.1);
    ASSERT_TRUE(proxy.Start());

    // A few dozen blocks: enough for many losses, few enough for the suite's time; more with
    // larger blocks.
    const int nBlocks = (c.nLossPercent >= 30 ? 24 : 32) * (c.bOptions ? 3 : 1);
    const QByteArray content = RandomBytes(nBlocks * 512 + 100, c.nSeed);
    const bool bUpload = c.direction == Direction::Upload;
    // Source and target swap with direction: an upload goes from local to write, and a download
    // from read to local.
    const QString strSource = strRoot + (bUpload ? "/local/up.bin" : "/read/down.bin");
    const QString strTarget = strRoot + (bUpload ? "/write/up.bin" : "/local/down.bin");
    ASSERT_TRUE(WriteBytes(strSource, content));
    // RunProgram gets up to 270000 ms, and the client is given the proxy's port.
    const ClientRun run = RunProgram(
        c.pProgram,
        ClientArgs(c, proxy.Port(), bUpload ? strSource : strTarget,
                   bUpload ? "up.bin" : "down.bin"),
        270000);
    // The proxy is stopped before its counters are read, so the counts printed and checked are
    // final.
    proxy.Stop();
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, 0) << run.output.toStdString();
    // An empty difference means the target is byte-identical to the source.
    EXPECT_EQ(DifferenceOf(strSource, strTarget), "");
    // At least one drop is required, otherwise the case would pass without testing any loss.
    EXPECT_GT(proxy.Dropped(), 0);
    const int nSent = proxy.Dropped() + proxy.Passed();
    std::printf("%s: %d of %d datagrams dropped, %d doubled, %d reordered\n", c.pName,
                proxy.Dropped(), nSent, proxy.Duplicated(), proxy.Reordered());
    // The server must exit with 0 and write nothing to stderr, so recovering from loss may not
    // surface as an error output.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.StdErr(), "");
}

// Thirty cases: ten at 10% loss, ten at 30%, and ten disorderly ones at 10%. Seeds run from 101 to
// 130, except the windowed disorderly download, which uses 131.
INSTANTIATE_TEST_SUITE_P(
    Relay, Loss,
    testing::Values(
        LossCase{"CurlDownload10", "curl", Direction::Download, 10, 101, false, Link::Lossy},
        LossCase{"CurlUpload10", "curl", Direction::Upload, 10, 102, false, Link::Lossy},
        LossCase{"TftpHpaDownload10", "tftp", Direction::Download, 10, 103, false, Link::Lossy},
        LossCase{"TftpHpaUpload10", "tftp", Direction::Upload, 10, 104, false, Link::Lossy},
        LossCase{"AtftpDownload10", "atftp", Direction::Download, 10, 105, false, Link::Lossy},
        LossCase{"AtftpUpload10", "atftp", Direction::Upload, 10, 106, false, Link::Lossy},
        LossCase{"AtftpWindowDownload10", "atftp", Direction::Download, 10, 107, true, Link::Lossy},
        LossCase{"AtftpWindowUpload10", "atftp", Direction::Upload, 10, 108, true, Link::Lossy},
        LossCase{"BusyboxDownload10", "busybox", Direction::Download, 10, 109, false, Link::Lossy},
        LossCase{"BusyboxUpload10", "busybox", Direction::Upload, 10, 110, false, Link::Lossy},
        LossCase{"CurlDownload30", "curl", Direction::Download, 30, 111, false, Link::Lossy},
        LossCase{"CurlUpload30", "curl", Direction::Upload, 30, 112, false, Link::Lossy},
        LossCase{"TftpHpaDownload30", "tftp", Direction::Download, 30, 113, false, Link::Lossy},
        LossCase{"TftpHpaUpload30", "tftp", Direction::Upload, 30, 114, false, Link::Lossy},
        LossCase{"AtftpDownload30", "atftp", Direction::Download, 30, 115, false, Link::Lossy},
        LossCase{"AtftpUpload30", "atftp", Direction::Upload, 30, 116, false, Link::Lossy},
        LossCase{"AtftpWindowDownload30", "atftp", Direction::Download, 30, 117, true, Link::Lossy},
        LossCase{"AtftpWindowUpload30", "atftp", Direction::Upload, 30, 118, true, Link::Lossy},
        LossCase{"BusyboxDownload30", "busybox", Direction::Download, 30, 119, false, Link::Lossy},
        LossCase{"BusyboxUpload30", "busybox", Direction::Upload, 30, 120, false, Link::Lossy},
        LossCase{"CurlDownloadDisorderly", "curl", Direction::Download, 10, 121, false, Link::Disorderly},
        LossCase{"CurlUploadDisorderly", "curl", Direction::Upload, 10, 122, false, Link::Disorderly},
        LossCase{"TftpHpaDownloadDisorderly", "tftp", Direction::Download, 10, 123, false, Link::Disorderly},
        LossCase{"TftpHpaUploadDisorderly", "tftp", Direction::Upload, 10, 124, false, Link::Disorderly},
        LossCase{"AtftpDownloadDisorderly", "atftp", Direction::Download, 10, 125, false, Link::Disorderly},
        LossCase{"AtftpUploadDisorderly", "atftp", Direction::Upload, 10, 126, false, Link::Disorderly},
        // atftp 0.8 aborts ("unexpected OACK") when the link doubles the OACK, whatever the
        // server: this seed leaves the OACK single, and doubles later packets.
        LossCase{"AtftpWindowDownloadDisorderly", "atftp", Direction::Download, 10, 131, true, Link::Disorderly},
        LossCase{"AtftpWindowUploadDisorderly", "atftp", Direction::Upload, 10, 128, true, Link::Disorderly},
        LossCase{"BusyboxDownloadDisorderly", "busybox", Direction::Download, 10, 129, false, Link::Disorderly},
        LossCase{"BusyboxUploadDisorderly", "busybox", Direction::Upload, 10, 130, false, Link::Disorderly}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.pName; });

// A bench of units fetching at once over a lossy link: one client of each kind, each through its
// own relay losing a tenth of the datagrams, all served at the same time. The server's rounds then
// answer several transfers together (in one system call where the system allows, socket by socket
// with HALVEX_IO_URING=0); every file must still arrive whole, each from its own transfer.
class LossAtOnce : public testing::TestWithParam<const char*> {};

// All four clients must be installed, otherwise the whole test is skipped, because the point is
// that they run together.
TEST_P(LossAtOnce, EveryClientGetsItsFileWhole) {
    const char* const programs[] = {"curl", "tftp", "atftp", "busybox"};
    for (const char* pProgram : programs) {
        if (!HaveProgram(pProgram))
            GTEST_SKIP() << pProgram << " is not installed ('make test' installs it)";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strRoot = dir.path();
    for (const char* pSub : {"read", "local", "logs"})
        QDir().mkpath(strRoot + "/" + pSub);
    // The variable is set only around Start so the server process inherits it, then unset so later
    // tests start without it. The parameter is "1" or "0".
    qputenv("HALVEX_IO_URING", GetParam());
    ServerProcess server;
    // Only downloads run here, so the server gets no write folder and no write flag.
    const bool bStarted = server.Start({"--read-dir", strRoot + "/read"}, strRoot + "/logs");
    qunsetenv("HALVEX_IO_URING");
    ASSERT_TRUE(bStarted);

    std::vector<std::unique_ptr<LossyProxy>> proxies;
    std::vector<std::unique_ptr<QProcess>> clients;
    std::vector<QString> sources;
    std::vector<QString> targets;
    // Each client i gets unit<i>.bin of 48*512+100 = 24676 bytes and its own proxy losing 0.1.
    // Seed 140+i is used for both the file content and that proxy.
    for (unsigned i = 0; i < std::size(programs); ++i) {
        const QString strName = QString("unit%1.bin").arg(i);
        sources.push_back(strRoot + "/read/" + strName);
        targets.push_back(strRoot + "/local/" + strName);
        ASSERT_TRUE(WriteBytes(sources.back(), RandomBytes(48 * 512 + 100, 140 + i)));
        proxies.push_back(
            std::make_unique<LossyProxy>(server.Port(), 140 + i, 0.1, -1, 280000, true));
        ASSERT_TRUE(proxies.back()->Start());
        // The LossCase exists only so that ClientArgs can be reused; bOptions and link keep their
        // defaults.
        const LossCase c{"", programs[i], Direction::Download, 10, 140 + i};
        auto pClient = std::make_unique<QProcess>();
        // Merged channels let readAll show all of a failed client's output. A null stdin keeps a
        // client from waiting on input.
        pClient->setProcessChannelMode(QProcess::MergedChannels);
        pClient->setStandardInputFile(QProcess::nullDevice());
        // start does not wait, so all four clients run at once and the server serves them
        // together.
        pClient->start(programs[i], ClientArgs(c, proxies.back()->Port(), targets.back(), strName));
        clients.push_back(std::move(pClient));
    }
    // The waits run in order, each allowing up to 270000 ms from its own start. A client still
    // running after that is killed so that its proxy can be stopped.
    for (size_t i = 0; i < clients.size(); ++i) {
        QProcess& client = *clients[i];
        const bool bFinished = client.waitForFinished(270000);
        if (!bFinished)
            client.kill();
        proxies[i]->Stop();
        EXPECT_TRUE(bFinished && client.exitStatus() == QProcess::NormalExit &&
                    client.exitCode() == 0)
            << programs[i] << ": " << client.readAll().toStdString();
        EXPECT_EQ(DifferenceOf(sources[i], targets[i]), "") << programs[i];
        EXPECT_GT(proxies[i]->Dropped(), 0) << programs[i];
    }
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.StdErr(), "");
}

// Each parameter value names its instance: "0" becomes SocketBySocket and "1" becomes
// AsTheSystemAllows.
INSTANTIATE_TEST_SUITE_P(Sends, LossAtOnce, testing::Values("1", "0"), [](const auto& info) {
    return std::string(info.param) == "0" ? "SocketBySocket" : "AsTheSystemAllows";
});

} // namespace
