/*
 * Runs the real server as a child process against installed TFTP clients and hand-built UDP
 * datagrams, and checks byte-identical transfers by SHA-256, error replies, reply addressing, loss
 * recovery and command-line exits. Each fixture derived from Interop builds a fresh temporary tree
 * in SetUp, fills read2 with seeded random files, and starts a server with two read directories
 * and one writable directory. TearDown then requires the server to exit 0 with nothing on stderr.
 * Client command lines come from the CLIENTS table, which the error and loss tests index by
 * position. Upload checks wait for the server's "Finished" line before hashing the written file.
 */
#include "InteropSupport.h"
#include "LossyProxy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Default destination of Wire::Send and the host argument for the tftp_hpa, atftp and busybox
// entries.
const QString LOOPBACK = "127.0.0.1";
// Sizes straddle the 512-byte block. 0 is a lone empty DATA block, 512 and 1024 end with an extra
// empty block, 511 and 513 end short, and the largest spans 6145 blocks.
const int FILE_SIZES[] = {0, 511, 512, 513, 1000, 1024, 3 * 1024 * 1024 + 77};

// Parent directories are created first. ASSERT_TRUE in a void helper returns only from this
// helper, so a failed write marks the test failed but the caller carries on.
void WriteFile(const QString& strPath, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(strPath).path());
    ASSERT_TRUE(WriteBytes(strPath, bytes));
}

// Digest of the exact bytes SetUp writes to outside.bin, which sits in the root beside the served
// directories rather than in them. Tests compare against it to show that no traversal request
// altered that file.
const QByteArray OUTSIDE_HASH =
    QCryptographicHash::hash("outside", QCryptographicHash::Sha256).toHex();

// Used for server-side and local names alike, so that 513 gives f513.bin in both read2 and local
// and the two can be hashed side by side.
QString SizeName(int nSize) {
    return QString("f%1.bin").arg(nSize);
}

// Command lines for one client program. get and put take the server port and two names and return
// the argument list for RunProgram, in the order given by the trailing comments.
struct Client {
    const char* pName;
    const char* pProgram;
    std::function<QStringList(quint16, const QString&, const QString&)> get; // remote, local
    std::function<QStringList(quint16, const QString&, const QString&)> put; // local, remote
};

// Percent-encoded, so curl sends the name as it stands instead of resolving "..".
QString CurlUrl(quint16 nPort, const QString& strRemote) {
    // toPercentEncoding encodes '/' as well, so ../outside.bin becomes ..%2Foutside.bin in the URL
    // path.
    return QString("tftp://127.0.0.1:%1/%2")
        .arg(nPort)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(strRemote)));
}

// Order matters: ClientErrors uses entry 0 (curl) and entry 4 (busybox), and LossCase::nClient
// indexes this array.
const Client CLIENTS[] = {
    {"curl", "curl",
     [](quint16 nPort, const QString& r, const QString& l) {
         // -sS hides the progress meter but keeps error text in the captured output that failure
         // messages print.
         return QStringList{"--tftp-no-options", "--max-time", "30", "-sS", "-o", l,
                            CurlUrl(nPort, r)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"--tftp-no-options", "--max-time", "30", "-sS", "-T", l,
                            CurlUrl(nPort, r)};
     }},
    // With its options (tsize, blksize, timeout) left on: the server ignores them.
    {"curl_options", "curl",
     [](quint16 nPort, const QString& r, const QString& l) {
         return QStringList{"--max-time", "30", "-sS", "-o", l, CurlUrl(nPort, r)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"--max-time", "30", "-sS", "-T", l, CurlUrl(nPort, r)};
     }},
    {"tftp_hpa", "tftp",
     [](quint16 nPort, const QString& r, const QString& l) {
         // Host and port are positional and the transfer is a -c command; octet mode asks for no
         // line-ending conversion.
         return QStringList{"-m", "octet", LOOPBACK, QString::number(nPort), "-c", "get", r, l};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"-m", "octet", LOOPBACK, QString::number(nPort), "-c", "put", l, r};
     }},
    {"atftp", "atftp",
     [](quint16 nPort, const QString& r, const QString& l) {
         return QStringList{"-g", "-r", r, "-l", l, LOOPBACK, QString::number(nPort)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"-p", "-r", r, "-l", l, LOOPBACK, QString::number(nPort)};
     }},
    // busybox always sends a tsize option.
    {"busybox", "busybox",
     [](quint16 nPort, const QString& r, const QString& l) {
         return QStringList{"tftp", "-g", "-r", r, "-l", l, LOOPBACK, QString::number(nPort)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"tftp", "-p", "-l", l, "-r", r, LOOPBACK, QString::number(nPort)};
     }},
};

class Interop : public testing::Test {
protected:
    // Each fixture instance gets its own QTemporaryDir, so the files and the server are new for
    // every test.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path();
        for (const char* pSub : {"read1", "read2", "write", "local", "logs"})
            QDir().mkpath(m_strRoot + "/" + pSub);
        // Seeds rise per size (1, 2, ...), so no two files share content and a wrong file served
        // by name fails the hash check.
        unsigned nSeed = 1;
        for (int nSize : FILE_SIZES)
            WriteFile(m_strRoot + "/read2/" + SizeName(nSize), RandomBytes(nSize, nSeed++));
        // Written outside read1, read2 and write, so no request should be able to reach it by any
        // of the served names.
        WriteFile(m_strRoot + "/outside.bin", "outside");
        // read1 is listed first but left empty here, so downloads of the f*.bin files can only
        // succeed from read2. If the server fails to start, its stderr becomes the failure
        // message.
        ASSERT_TRUE(
            m_server.Start({"--read-dir", m_strRoot + "/read1", "--read-dir", m_strRoot + "/read2",
                            "--write-dir", m_strRoot + "/write", "--enable-write"},
                           m_strRoot + "/logs"))
            << m_server.StdErr().toStdString();
    }

    // Every Interop test must leave the server able to stop cleanly, with exit code 0 and nothing
    // written to stderr.
    void TearDown() override {
        EXPECT_EQ(m_server.Stop(), 0);
        EXPECT_EQ(m_server.StdErr(), "");
    }

    // Joins a relative name onto the temporary root, for example "read2/f0.bin".
    QString Path(const QString& strRelative) const { return m_strRoot + "/" + strRelative; }

    QTemporaryDir m_dir;
    QString m_strRoot;
    ServerProcess m_server;
};

// Skips before Interop::SetUp runs, so no directories or server are set up for a client that is
// not installed.
class ClientInterop : public Interop, public testing::WithParamInterface<Client> {
protected:
    void SetUp() override {
        if (!HaveProgram(GetParam().pProgram))
            GTEST_SKIP() << GetParam().pProgram << " is not installed ('make test' installs it)";
        Interop::SetUp();
    }
};

TEST_P(ClientInterop, DownloadsArriveByteIdentical) {
    const Client& client = GetParam();
    for (int nSize : FILE_SIZES) {
        const QString strLocal = Path("local/" + SizeName(nSize));
        const ClientRun run =
            RunProgram(client.pProgram, client.get(m_server.Port(), SizeName(nSize), strLocal));
        // Only the size and the captured client output appear on failure; the loop continues so
        // every size is tried.
        EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << nSize << ": " << run.output.data();
        // For size 0, both hashes are taken of empty files, so this still checks that the client
        // created the local file.
        EXPECT_EQ(Sha256Of(strLocal), Sha256Of(Path("read2/" + SizeName(nSize)))) << nSize;
    }
}

TEST_P(ClientInterop, UploadsArriveByteIdentical) {
    const Client& client = GetParam();
    for (int nSize : FILE_SIZES) {
        // Prefixes the client name, for example curl-f513.bin, so that curl and curl_options never
        // write the same file in write.
        const QString strRemote = QString("%1-%2").arg(client.pName, SizeName(nSize));
        const ClientRun run =
            RunProgram(client.pProgram,
                       client.put(m_server.Port(), Path("read2/" + SizeName(nSize)), strRemote));
        EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << nSize << ": " << run.output.data();
        // The server removes the transfer when it acknowledges the last block, after the write.
        EXPECT_TRUE(m_server.WaitForLine("Finished"));
        EXPECT_EQ(Sha256Of(Path("write/" + strRemote)), Sha256Of(Path("read2/" + SizeName(nSize))))
            << nSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientInterop, testing::ValuesIn(CLIENTS),
                         [](const testing::TestParamInfo<Client>& info) {
                             // Names instances after pName, giving test names that end in /curl,
                             // /atftp and so on.
                             return info.param.pName;
                         });

// --- errors seen by real clients -------------------------------------------------------------

struct ErrorCase {
    const char* pName;
    // False makes the test start a separate read-only server instead of using m_server.
    bool bWritesEnabled;
    bool bUpload;
    const char* pRemote;
    int nCurlExit; // curl's exit status for the TFTP error code
    // Substring that busybox's output must contain; busybox is checked only for a non-zero exit,
    // not a specific code.
    const char* pBusyboxText;
};

class ClientErrors : public Interop, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ClientErrors, ReachTheClient) {
    const ErrorCase& c = GetParam();
    // Started only when writes are disabled. Otherwise it stays unstarted, and the last check
    // expects Stop() to return -1 for it.
    ServerProcess readOnly;
    quint16 nPort = m_server.Port();
    if (!c.bWritesEnabled) {
        ASSERT_TRUE(readOnly.Start({"--read-dir", Path("read2")}, Path("logs")));
        nPort = readOnly.Port();
    }
    const QString strLocal = Path("local/err.bin");
    const QString strSource = Path("read2/" + SizeName(1000));
    // Each client is exercised only if it is installed, so a case can pass with neither client
    // present.
    if (HaveProgram("curl")) {
        const QStringList args = c.bUpload ? CLIENTS[0].put(nPort, strSource, c.pRemote)
                                           : CLIENTS[0].get(nPort, c.pRemote, strLocal);
        const ClientRun run = RunProgram("curl", args);
        EXPECT_TRUE(run.bFinished);
        EXPECT_EQ(run.nExitCode, c.nCurlExit) << run.output.data();
    }
    if (HaveProgram("busybox")) {
        const QStringList args = c.bUpload ? CLIENTS[4].put(nPort, strSource, c.pRemote)
                                           : CLIENTS[4].get(nPort, c.pRemote, strLocal);
        const ClientRun run = RunProgram("busybox", args);
        EXPECT_NE(run.nExitCode, 0);
        EXPECT_TRUE(run.output.contains(c.pBusyboxText)) << run.output.data();
    }
    // Checked whatever the case, since ParentDirectoryWrite aims at this very file.
    EXPECT_EQ(Sha256Of(Path("outside.bin")), OUTSIDE_HASH);
    if (c.bUpload && !c.bWritesEnabled) {
        // With writes disabled, the write directory is not served at all, so nothing may appear
        // there.
        EXPECT_FALSE(QFile::exists(Path("write/") + c.pRemote));
    }
    EXPECT_EQ(readOnly.Stop(), c.bWritesEnabled ? -1 : 0);
}

// curl: 68 file not found, 69 permission problem, 70 out of disk space (TFTP error 3).
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientErrors,
    testing::Values(
        ErrorCase{"MissingFile", true, false, "missing.bin", 68, "File not found"},
        ErrorCase{"ParentDirectoryRead", true, false, "../outside.bin", 68, "File not found"},
        ErrorCase{"WritesDisabled", false, true, "new.bin", 69, "Write not permitted"},
        ErrorCase{"ParentDirectoryWrite", true, true, "../outside.bin", 70, "File Open Failed"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.pName; });

// --- on the wire -----------------------------------------------------------------------------

class Wire : public Interop {
protected:
    void SetUp() override {
        Interop::SetUp();
        // Port 0 lets the system choose a free port; replies from the server come back to this
        // socket.
        ASSERT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0));
    }

    void Send(const QByteArray& datagram, const QString& strTo = LOOPBACK) {
        // Always aimed at the server's listening port, never at a transfer's port; tests that need
        // a transfer port call writeDatagram directly.
        m_socket.writeDatagram(datagram, QHostAddress(strTo), m_server.Port());
    }

    // Returns an empty datagram after 10 s of silence, so a missing reply shows up as a data
    // mismatch instead of a hang.
    QNetworkDatagram Receive() {
        if (!m_socket.hasPendingDatagrams() && !m_socket.waitForReadyRead(10000))
            return {};
        return m_socket.receiveDatagram();
    }

    static QByteArray Request(char nOpcode, const QByteArray& name, const QByteArray& mode) {
        // Builds a two-byte opcode with a zero high byte, then the NUL-terminated name and mode.
        // For example, opcode 1 with "a" and "octet" gives 0 1 a 0 octet 0, which is 10 bytes.
        return QByteArray(1, 0) + nOpcode + name + '\0' + mode + '\0';
    }

    QUdpSocket m_socket;
};

TEST_F(Wire, ErrorPacketsAreTwentyFourBytes) {
    Send(Request(1, "missing.bin", "octet"));
    // 4 header bytes (ERROR opcode 5, code 1) plus 14 message bytes plus 6 zero bytes make 24.
    EXPECT_EQ(Receive().data(), QByteArray("\0\5\0\1File not found\0\0\0\0\0\0", 24));
    // A backslash path is refused as not found, the same as a plain missing file.
    Send(Request(1, "..\\outside.bin", "octet"));
    EXPECT_EQ(Receive().data(), QByteArray("\0\5\0\1File not found\0\0\0\0\0\0", 24));
    Send(Request(2, "sub/../../outside.bin", "octet"));
    // A write request with a climbing path gets code 3; the 16-byte message plus 4 zero bytes
    // again makes 24.
    EXPECT_EQ(Receive().data(), QByteArray("\0\5\0\3File Open Failed\0\0\0\0", 24));
    EXPECT_EQ(Sha256Of(Path("outside.bin")), OUTSIDE_HASH);
}

TEST_F(Wire, NetasciiIsServedByteForByte) {
    // The explicit length keeps everything after the embedded NUL: 32 bytes of text plus the
    // literal's terminator make 33.
    const QByteArray text("line one\r\nline two\nbare\rcr\r\0nul\n", 33);
    WriteFile(Path("read1/text.txt"), text);
    Send(Request(1, "text.txt", "netascii"));
    const QNetworkDatagram reply = Receive();
    // The text is under 512 bytes, so it arrives unconverted as a single short DATA block 1, which
    // also ends the transfer.
    EXPECT_EQ(reply.data(), QByteArray("\0\3\0\1", 4) + text);
    // ACK 1 goes to the transfer's own address and port, taken from the reply; this completes the
    // transfer and lets "Finished" appear.
    m_socket.writeDatagram(QByteArray("\0\4\0\1", 4), reply.senderAddress(), reply.senderPort());
    EXPECT_TRUE(m_server.WaitForLine("Finished"));
}

TEST_F(Wire, ReplyLeavesFromTheAddressTheRequestWentTo) {
    // Every 127.x.y.z address is local; the reply must not come from 127.0.0.1.
    Send(Request(1, SizeName(1000).toLatin1(), "octet"), "127.0.0.2");
    const QNetworkDatagram block1 = Receive();
    EXPECT_EQ(block1.senderAddress(), QHostAddress("127.0.0.2"));
    // The transfer's own port, which only this client has learnt.
    EXPECT_NE(block1.senderPort(), m_server.Port());
    m_socket.writeDatagram(QByteArray("\0\4\0\1", 4), QHostAddress("127.0.0.2"),
                           block1.senderPort());
    const QNetworkDatagram block2 = Receive();
    EXPECT_EQ(block2.senderAddress(), QHostAddress("127.0.0.2"));
    EXPECT_EQ(block2.senderPort(), block1.senderPort());
    // The 1000-byte file splits into 512 bytes in block 1 and 488 in block 2, its short final
    // block.
    EXPECT_EQ(block2.data().size(), 4 + 488);
}

// A forged ACK sent blind to the server's port moves no transfer; a packet at a transfer's port
// from anyone but its client gets ERROR 5 and changes nothing.
TEST_F(Wire, OnlyTheClientReachesItsTransfer) {
    Send(Request(1, SizeName(1000).toLatin1(), "octet"));
    const QNetworkDatagram block1 = Receive();
    ASSERT_EQ(block1.data().left(4), QByteArray("\0\3\0\1", 4));
    // Aimed at the listening port, not the transfer's port.
    Send(QByteArray("\0\4\0\1", 4));
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    // Sent from a second socket, so the address matches but the source port is not the client's.
    stranger.writeDatagram(QByteArray("\0\4\0\1", 4), block1.senderAddress(), block1.senderPort());
    ASSERT_TRUE(stranger.waitForReadyRead(10000));
    const QNetworkDatagram refusal = stranger.receiveDatagram();
    EXPECT_EQ(refusal.data().left(4), QByteArray("\0\5\0\5", 4));
    EXPECT_EQ(refusal.senderPort(), block1.senderPort());
    // Neither moved the transfer: what comes next is block 1 again, sent on the server's clock.
    const QNetworkDatagram again = Receive();
    EXPECT_EQ(again.data().left(4), QByteArray("\0\3\0\1", 4));
    m_socket.writeDatagram(QByteArray("\0\4\0\1", 4), block1.senderAddress(), block1.senderPort());
    // Only the genuine ACK from the client's own socket advances the transfer to block 2.
    EXPECT_EQ(Receive().data().left(4), QByteArray("\0\3\0\2", 4));
}

TEST_F(Wire, DatagramOverMaximumIsDroppedWhole) {
    QByteArray oversized = Request(1, SizeName(512).toLatin1(), "octet");
    // Padding after the mode's NUL brings the request to 1025 bytes.
    oversized.append(QByteArray(1025 - oversized.size(), 'x'));
    Send(oversized);
    // Had the oversized request been served, its DATA for f512.bin would arrive first; getting
    // "not found" first shows that it was dropped.
    Send(Request(1, "missing.bin", "octet"));
    EXPECT_EQ(Receive().data().left(4), QByteArray("\0\5\0\1", 4));
    QByteArray largest = Request(1, SizeName(511).toLatin1(), "octet");
    // At exactly 1024 bytes, the same kind of padded request is accepted and the trailing bytes
    // are ignored.
    largest.append(QByteArray(1024 - largest.size(), 'x'));
    Send(largest);
    // f511.bin fits in one short block: 4 header bytes plus 511 data bytes.
    EXPECT_EQ(Receive().data().size(), 4 + 511);
}

// --- the program -----------------------------------------------------------------------------

TEST_F(Interop, SecondServerOnTheSamePortFailsToBind) {
    // m_server already holds this port, so the second headless instance cannot bind and must exit
    // with 1.
    const ClientRun run =
        RunProgram(HALVEX_BINARY, {"--headless", "--port", QString::number(m_server.Port()),
                                   "--read-dir", Path("read1")});
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_TRUE(run.output.contains("Unable to Bind socket. Is Halvex already open? \n"))
        << run.output.data();
}

struct UsageCase {
    const char* pName;
    QStringList args;
};

class Usage : public testing::TestWithParam<UsageCase> {};

// Each invalid command line must end the program with exit code 2 and a message carrying the
// "halvex: " prefix. The 10 s limit keeps a program that starts anyway from hanging the test.
TEST_P(Usage, BadOptionsExitWithTwo) {
    const ClientRun run = RunProgram(HALVEX_BINARY, GetParam().args, 10000);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, 2) << run.output.data();
    EXPECT_TRUE(run.output.contains("halvex: ")) << run.output.data();
}

INSTANTIATE_TEST_SUITE_P(
    Options, Usage,
    testing::Values(UsageCase{"UnknownOption", {"--headless", "--bogus"}},
                    UsageCase{"PortTooLarge", {"--headless", "--port", "65536"}},
                    UsageCase{"PortNotANumber", {"--headless", "--port", "tftp"}},
                    UsageCase{"MissingValue", {"--headless", "--read-dir"}},
                    UsageCase{"WriteWithoutDirectory",
                              {"--headless", "--read-dir", "/tmp", "--enable-write"}},
                    // The window has no log file yet; it must not open silently without one.
                    UsageCase{"LogWithoutHeadless", {"--log", "/tmp/halvex.log"}},
                    UsageCase{"QuietWithoutHeadless", {"--quiet"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.pName; });

TEST(Program, HelpListsTheOptions) {
    // Each option listed below must at least be named in the help output.
    const ClientRun run = RunProgram(HALVEX_BINARY, {"--help"}, 10000);
    EXPECT_EQ(run.nExitCode, 0);
    for (const char* pOption :
         {"--headless", "--port", "--read-dir", "--write-dir", "--enable-write", "--log", "--quiet",
          "--version"})
        EXPECT_TRUE(run.output.contains(pOption)) << pOption;
}

// --- loss ------------------------------------------------------------------------------------

struct LossCase {
    const char* pName;
    const char* pProgram;
    int nClient; // index into CLIENTS
    bool bUpload;
    // Seeds both the proxy's drop choices and the file content, so a case's run repeats exactly.
    unsigned nSeed;
};

class Loss : public Interop, public testing::WithParamInterface<LossCase> {};

TEST_P(Loss, TransfersCompleteThroughRetransmission) {
    const LossCase& c = GetParam();
    if (!HaveProgram(c.pProgram))
        GTEST_SKIP() << c.pProgram << " is not installed ('make test' installs it)";
    // A fifth of the packets each way, at most three drops in all: the server resends a read
    // transfer's block at most three times in its life, every 3 s.
    LossyProxy proxy(m_server.Port(), c.nSeed, 0.2, 3, 60000);
    ASSERT_TRUE(proxy.Start());
    // 20 full 512-byte blocks and a 300-byte final block, 21 DATA blocks in all.
    const int nSize = 20 * 512 + 300;
    const QString strSource = Path("read2/lossy.bin");
    WriteFile(strSource, RandomBytes(nSize, c.nSeed));
    // An upload lands in the server's write directory, and a download in local.
    const QString strTarget = c.bUpload ? Path("write/lossy-up.bin") : Path("local/lossy.bin");
    const Client& client = CLIENTS[c.nClient];
    const QStringList args = c.bUpload ? client.put(proxy.Port(), strSource, "lossy-up.bin")
                                       : client.get(proxy.Port(), "lossy.bin", strTarget);
    // The client's own exit status is not checked; success is judged by the server's "Finished"
    // line and the hashes.
    RunProgram(c.pProgram, args, 45000);
    EXPECT_TRUE(m_server.WaitForLine("Finished", 15000)) << m_server.StdOut().toStdString();
    // Stopped before hashing, so no late retransmission is still in flight.
    proxy.Stop();
    EXPECT_EQ(Sha256Of(strTarget), Sha256Of(strSource));
    EXPECT_GT(proxy.Dropped(), 0) << "choose a seed that drops packets";
    // In a download only the server sends blocks again; in an upload the client may.
    if (!c.bUpload) {
        // The log text shows that the server itself made up for a dropped packet.
        EXPECT_TRUE(m_server.StdOut().contains("ReSent Block"));
    }
}

INSTANTIATE_TEST_SUITE_P(Proxy, Loss,
                         testing::Values(LossCase{"BusyboxDownload", "busybox", 4, false, 7},
                                         LossCase{"BusyboxUpload", "busybox", 4, true, 11},
                                         LossCase{"CurlDownload", "curl", 0, false, 5}),
                         [](const testing::TestParamInfo<LossCase>& info) {
                             // Seeds 7, 11 and 5 are fixed per case; each must make the proxy drop
                             // at least one packet, or the check on Dropped fails.
                             return info.param.pName;
                         });

} // namespace
