// The headless server with --options against real clients that ask for options, and against a
// small client of our own that speaks windowsize (RFC 7440) and loses blocks inside a window on
// purpose. Files of 0 bytes, exact multiples of the block size and 3 MB, both ways.

#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const QString LOOPBACK = "127.0.0.1";
// Empty, three blocks of 1468, eight of 512, and 3 MB.
const int FILE_SIZES[] = {0, 3 * 1468, 8 * 512, 3 * 1024 * 1024};

// The name carries the size, so 3 * 1468 becomes "f4404.bin".
QString SizeName(int nSize) {
    return QString("f%1.bin").arg(nSize);
}

// A tftp URL for the loopback address, the server's port and the remote name.
QString CurlUrl(quint16 nPort, const QString& strRemote) {
    return QString("tftp://127.0.0.1:%1/%2").arg(nPort).arg(strRemote);
}

struct OptionClient {
    const char* pName;
    const char* pProgram;
    std::function<QStringList(quint16, const QString&, const QString&)> get; // remote, local
    std::function<QStringList(quint16, const QString&, const QString&)> put; // local, remote
    // What the server's status line says it agreed to, each of them; null: no options.
    const char* pOptions;
};

// Asks for blksize 1468, windowsize 16 and tsize 0; prepended to both the get and the put
// arguments of the client that uses it.
const QStringList ATFTP_OPTIONS{"--option",      "blksize 1468", "--option",
                                "windowsize 16", "--option",     "tsize 0"};

// The entries of this table become the ClientOptions test parameters, named by pName. Only blksize
// and windowsize are listed as agreed, so tsize is never checked in the status line.
const OptionClient CLIENTS[] = {
    // curl asks for tsize and blksize, and for timeout too.
    {"curl_blksize", "curl",
     [](quint16 nPort, const QString& r, const QString& l) {
         // --max-time 60 puts a bound on each run of the client.
         return QStringList{"--tftp-blksize", "1468", "--max-time", "60", "-sS", "-o", l,
                            CurlUrl(nPort, r)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"--tftp-blksize", "1468", "--max-time", "60", "-sS", "-T", l,
                            CurlUrl(nPort, r)};
     },
     "blksize 1468"},
    // The tftp-hpa client asks for no option: it must see the plain protocol.
    {"tftp_hpa", "tftp",
     [](quint16 nPort, const QString& r, const QString& l) {
         return QStringList{"-v", "-m",  "octet", LOOPBACK, QString::number(nPort),
                            "-c", "get", r,       l};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"-v", "-m",  "octet", LOOPBACK, QString::number(nPort),
                            "-c", "put", l,       r};
     },
     nullptr},
    {"atftp_window", "atftp",
     [](quint16 nPort, const QString& r, const QString& l) {
         return ATFTP_OPTIONS +
                QStringList{"-g", "-r", r, "-l", l, LOOPBACK, QString::number(nPort)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return ATFTP_OPTIONS +
                QStringList{"-p", "-r", r, "-l", l, LOOPBACK, QString::number(nPort)};
     },
     "blksize 1468|windowsize 16"},
    // busybox always asks for tsize.
    {"busybox_blksize", "busybox",
     [](quint16 nPort, const QString& r, const QString& l) {
         return QStringList{"tftp", "-b", "1468", "-g",     "-r",
                            r,      "-l", l,      LOOPBACK, QString::number(nPort)};
     },
     [](quint16 nPort, const QString& l, const QString& r) {
         return QStringList{"tftp", "-b", "1468", "-p",     "-l",
                            l,      "-r", r,      LOOPBACK, QString::number(nPort)};
     },
     "blksize 1468"},
};

class OptionsInterop : public testing::Test {
protected:
    void SetUp() override {
        // Sets up four subdirectories under one temporary directory, writes one random file per
        // size with seeds 21 to 24, and starts the server with options on, both directories set
        // and writing enabled; on failure the server's stderr is printed.
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"read", "write", "local", "logs"})
            QDir().mkpath(Path(pSub));
        unsigned nSeed = 21;
        for (int nSize : FILE_SIZES)
            ASSERT_TRUE(WriteBytes(Path("read/" + SizeName(nSize)), RandomBytes(nSize, nSeed++)));
        ASSERT_TRUE(m_server.Start({"--options", "--read-dir", Path("read"), "--write-dir",
                                    Path("write"), "--enable-write"},
                                   Path("logs")))
            << m_server.StdErr().toStdString();
    }

    void TearDown() override {
        EXPECT_EQ(m_server.Stop(), 0);
        // Every test must end with the server exiting 0 and having written nothing to stderr.
        EXPECT_EQ(m_server.StdErr(), "");
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

class ClientOptions : public OptionsInterop, public testing::WithParamInterface<OptionClient> {
protected:
    void SetUp() override {
        // The program check runs before the base SetUp, so no server is started for a client that
        // is missing.
        if (!HaveProgram(GetParam().pProgram))
            GTEST_SKIP() << GetParam().pProgram << " is not installed ('make test' installs it)";
        OptionsInterop::SetUp();
    }

    // The server's status line for the options agreed on this file (its output may lag the
    // client's end by a moment).
    void ExpectAgreed(const QString& strFile) {
        const OptionClient& client = GetParam();
        const QString strPrefix = "Options for " + strFile + ": ";
        // With no options asked, the test waits for "Finished" and then checks that no options
        // line appeared for this file.
        if (!client.pOptions) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.StdOut().contains("Finished"); }));
            EXPECT_FALSE(m_server.StdOut().contains(strPrefix)) << strFile.toStdString();
            return;
        }
        QString strLine;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The last line starting with the prefix wins, and the polling goes on for up to
                // 5000 ms.
                for (const QString& strOut : m_server.StdOut().split('\n'))
                    if (strOut.startsWith(strPrefix))
                        strLine = strOut;
                return !strLine.isEmpty();
            },
            5000))
            << strFile.toStdString() << " has no line of options";
        // Appending a comma lets the last item match the same " name value," pattern as the
        // others; the leading space and trailing comma stop "blksize 1468" from matching inside
        // "blksize 14680".
        for (const QString& strAgreed : QString(client.pOptions).split('|'))
            EXPECT_TRUE((strLine + ",").contains(" " + strAgreed + ","))
                << strFile.toStdString() << ": " << strLine.toStdString();
    }
};

TEST_P(ClientOptions, DownloadsArriveByteIdentical) {
    const OptionClient& client = GetParam();
    for (int nSize : FILE_SIZES) {
        const QString strLocal = Path("local/" + SizeName(nSize));
        // Fetches each file into local/ and compares it with the original by SHA-256.
        const ClientRun run =
            RunProgram(client.pProgram, client.get(m_server.Port(), SizeName(nSize), strLocal));
        EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << nSize << ": " << run.output.data();
        EXPECT_EQ(Sha256Of(strLocal), Sha256Of(Path("read/" + SizeName(nSize)))) << nSize;
        ExpectAgreed(SizeName(nSize));
    }
}

TEST_P(ClientOptions, UploadsArriveByteIdentical) {
    const OptionClient& client = GetParam();
    for (int nSize : FILE_SIZES) {
        // The remote name is prefixed with pName, as in "<pName>-f4096.bin", so each client writes
        // files of its own into the write directory.
        const QString strRemote = QString("%1-%2").arg(client.pName, SizeName(nSize));
        const ClientRun run =
            RunProgram(client.pProgram,
                       client.put(m_server.Port(), Path("read/" + SizeName(nSize)), strRemote));
        EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << nSize << ": " << run.output.data();
        // Waits for the server's "Finished" before hashing, so that the stored file is complete.
        EXPECT_TRUE(m_server.WaitForLine("Finished"));
        EXPECT_EQ(Sha256Of(Path("write/" + strRemote)), Sha256Of(Path("read/" + SizeName(nSize))))
            << nSize;
        ExpectAgreed(strRemote);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientOptions, testing::ValuesIn(CLIENTS),
                         [](const testing::TestParamInfo<OptionClient>& info) {
                             return info.param.pName;
                         });

// --- a client of our own ----------------------------------------------------------------------

// A windowsize client on a plain UDP socket. It acknowledges the last block of each window and,
// at a gap, the last block it holds, once; blocks in `lost` are dropped the first time they come
// (a download) or not sent the first time (an upload).
class RawClient {
public:
    RawClient() {
        // A UDP socket bound to the loopback address on a port chosen by the system, because
        // sin_port is left at 0.
        m_nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_nFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        // A five-second receive timeout makes Receive return nullopt rather than block when the
        // server stays silent.
        const timeval wait{5, 0};
        ::setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawClient() { ::close(m_nFd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const std::string& strDatagram) {
        ::sendto(m_nFd, strDatagram.data(), strDatagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    }
    // The first reply names the transfer's port, which the rest of the transfer goes to.
    std::optional<std::string> Receive() {
        // 70000 bytes hold the largest DATA, 65464 bytes plus the header.
        std::string buffer(70000, '\0');
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        const ssize_t n = ::recvfrom(m_nFd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (n < 0)
            return std::nullopt;
        // Only the first reply changes the destination port; every later Send goes to the port of
        // the transfer.
        if (!m_bAdopted) {
            m_server.sin_port = from.sin_port;
            m_bAdopted = true;
        }
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Opcode 1 is a read and 2 a write. The name is followed by octet, blksize, windowsize and
    // timeout 1, in that order; the explicit lengths of 15, 12 and 11 keep the embedded zeros, and
    // "1\0" is split off so that "\01" is not read as an octal escape.
    static std::string Request(char nOpcode, const std::string& strName, size_t nBlockSize,
                               int nWindow) {
        std::string strRequest("\0", 1);
        strRequest += nOpcode;
        strRequest += strName + std::string("\0octet\0blksize\0", 15) + std::to_string(nBlockSize) +
                      std::string("\0windowsize\0", 12) + std::to_string(nWindow) +
                      std::string("\0timeout\0"
                                  "1\0",
                                  11);
        return strRequest;
    }
    // Opcode and block as big-endian 16-bit values, followed by any data.
    static std::string Packet(uint16_t nOpcode, uint16_t nBlock, const std::string& strData = {}) {
        std::string strPacket{char(nOpcode >> 8), char(nOpcode), char(nBlock >> 8), char(nBlock)};
        return strPacket + strData;
    }
    // Reads a big-endian 16-bit value at offset nAt.
    static uint16_t Field(const std::string& strPacket, size_t nAt) {
        return static_cast<uint16_t>((uint8_t(strPacket[nAt]) << 8) | uint8_t(strPacket[nAt + 1]));
    }

    // Set by Connect to the server's listening port; its port is replaced by the first reply.
    sockaddr_in m_server{};
    bool m_bAdopted = false;
    int m_nFd = -1;
};

struct WindowCase {
    const char* pName;
    int nWindow;
    size_t nBlockSize;
    int nSize;
    std::set<uint16_t> lost;
};

class RawWindows : public OptionsInterop, public testing::WithParamInterface<WindowCase> {
protected:
    void Connect(RawClient& client) {
        client.m_server.sin_family = AF_INET;
        client.m_server.sin_port = htons(m_server.Port());
        client.m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    std::string Expected(const WindowCase& c) const {
        // The OACK expected in answer to Request: opcode 6, then the three options in the order
        // they were asked. The s literals keep the zeros.
        return "\0\6"s + "blksize\0"s + std::to_string(c.nBlockSize) + "\0windowsize\0"s +
               std::to_string(c.nWindow) + "\0timeout\0"s + "1\0"s;
    }
};

TEST_P(RawWindows, DownloadRecoversFromLossInsideAWindow) {
    const WindowCase& c = GetParam();
    const QByteArray content = RandomBytes(c.nSize, 77);
    ASSERT_TRUE(WriteBytes(Path("read/raw.bin"), content));
    RawClient client;
    Connect(client);
    client.Send(RawClient::Request(1, "raw.bin", c.nBlockSize, c.nWindow));
    std::optional<std::string> reply = client.Receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(*reply, Expected(c));
    std::set<uint16_t> lost = c.lost;
    std::string received;
    uint16_t nHave = 0;
    int nSinceAck = 0;
    bool bGapAnswered = false;
    // ACK 0 acknowledges the OACK and starts block 1.
    client.Send(RawClient::Packet(4, 0));
    // The datagram limit stops a stuck transfer once it runs past the bound, failing the test
    // rather than looping on.
    for (int nDatagrams = 0; nDatagrams < 200000; ++nDatagrams) {
        reply = client.Receive();
        ASSERT_TRUE(reply) << "no answer after block " << nHave;
        ASSERT_GE(reply->size(), 4u);
        ASSERT_EQ(RawClient::Field(*reply, 0), 3);
        ASSERT_LE(reply->size(), 4 + c.nBlockSize);
        const uint16_t nBlock = RawClient::Field(*reply, 2);
        // erase returns 1 only the first time, so a lost block is dropped once and taken when it
        // comes again.
        if (lost.erase(nBlock))
            continue;
        if (nBlock != static_cast<uint16_t>(nHave + 1)) {
            // Old blocks of a window sent again are dropped; a gap is reported once.
            if (nBlock != nHave && static_cast<uint16_t>(nBlock - nHave) < 0x8000 &&
                !bGapAnswered) {
                client.Send(RawClient::Packet(4, nHave));
                bGapAnswered = true;
                // The window count restarts from the reported gap, because the server resends from
                // the block after it.
                nSinceAck = 0;
            }
            continue;
        }
        received += reply->substr(4);
        nHave = nBlock;
        bGapAnswered = false;
        const bool bLast = reply->size() < 4 + c.nBlockSize;
        // Acknowledges every nWindow blocks taken in order, and always the short last one, which
        // may be empty.
        if (++nSinceAck == c.nWindow || bLast) {
            client.Send(RawClient::Packet(4, nHave));
            nSinceAck = 0;
        }
        if (bLast)
            break;
    }
    EXPECT_TRUE(received == content.toStdString()) << received.size() << " of " << content.size();
    EXPECT_TRUE(m_server.WaitForLine("Finished"));
    // When any loss was simulated, the server must report having resent a block.
    if (!c.lost.empty()) {
        EXPECT_TRUE(m_server.StdOut().contains("ReSent Block")) << m_server.StdOut().toStdString();
    }
}

TEST_P(RawWindows, UploadRecoversFromLossInsideAWindow) {
    const WindowCase& c = GetParam();
    const std::string content = RandomBytes(c.nSize, 78).toStdString();
    RawClient client;
    Connect(client);
    client.Send(RawClient::Request(2, "raw-up.bin", c.nBlockSize, c.nWindow));
    std::optional<std::string> reply = client.Receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(*reply, Expected(c));
    // The +1 gives an exact multiple a trailing empty block: Window1 has 8 * 512 bytes, so 9
    // blocks with block 9 empty.
    const size_t nBlocks = content.size() / c.nBlockSize + 1;
    std::set<uint16_t> lost = c.lost;
    size_t nFirst = 1; // the first block the server has not acknowledged
    for (int nRounds = 0; nFirst <= nBlocks && nRounds < 100000; ++nRounds) {
        // Sends up to nWindow blocks from nFirst, skipping a lost block the first time it comes
        // up.
        for (size_t n = nFirst; n < nFirst + size_t(c.nWindow) && n <= nBlocks; ++n) {
            if (lost.erase(static_cast<uint16_t>(n)))
                continue;
            const size_t nAt = (n - 1) * c.nBlockSize;
            client.Send(RawClient::Packet(
                3, static_cast<uint16_t>(n),
                content.substr(nAt, std::min(c.nBlockSize, content.size() - nAt))));
        }
        // Exactly one ACK is read per round, either for the window or for the gap it contains.
        reply = client.Receive();
        ASSERT_TRUE(reply) << "no ACK after block " << nFirst;
        ASSERT_EQ(RawClient::Field(*reply, 0), 4);
        // Block numbers of the ACK within 65536 of the window's start.
        const uint16_t nAck = RawClient::Field(*reply, 2);
        // Moves on by the 16-bit distance from the last block already acknowledged. For
        // Window2Lost3 with nFirst 3, block 4 is sent alone, the server answers ACK 2, the
        // distance is 0, and blocks 3 and 4 go again.
        nFirst += static_cast<uint16_t>(nAck - static_cast<uint16_t>(nFirst - 1));
    }
    ASSERT_TRUE(m_server.WaitForLine("Finished"));
    QFile stored(Path("write/raw-up.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().toStdString() == content);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawWindows,
    testing::Values(WindowCase{"Window1", 1, 512, 8 * 512, {}},
                    WindowCase{"Window2Lost3", 2, 512, 20 * 512 + 7, {3}},
                    WindowCase{"Window7Lost9And10", 7, 1468, 3 * 1024 * 1024, {9, 10}},
                    WindowCase{"Window16LostFirstOfSecondWindow", 16, 1468, 50 * 1468, {17}},
                    // The last block of a window lost: nothing tells the server but its timer.
                    WindowCase{"Window16LostLastOfAWindow", 16, 1468, 40 * 1468, {16}},
                    WindowCase{"Window64Lost70", 64, 512, 3 * 1024 * 1024, {70}},
                    WindowCase{"Window64Blocks8", 64, 8, 1000, {5}}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.pName; });

// --- the switch -------------------------------------------------------------------------------

struct SwitchCase {
    const char* pName;
    // A null value leaves the key out of the settings file altogether.
    const char* pStored; // NegotiateOptions in the settings file; null: not there
    QStringList args;
    bool bNegotiates;
};

class Switch : public testing::TestWithParam<SwitchCase> {};

// The command line wins over the stored value, which counts when the command line says nothing.
TEST_P(Switch, CommandLineWinsOverTheStoredValue) {
    const SwitchCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/read");
    ASSERT_TRUE(WriteBytes(dir.path() + "/read/f.bin", RandomBytes(3000, 5)));
    // The settings file always exists; only the NegotiateOptions line varies from case to case.
    QByteArray ini = "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=0\n";
    if (c.pStored)
        ini += QByteArray("Velmora\\TFTP\\Settings\\NegotiateOptions=") + c.pStored + "\n";
    ASSERT_TRUE(WriteBytes(dir.path() + "/halvex.ini", ini));
    ServerProcess server;
    ASSERT_TRUE(server.Start(
        QStringList{"--settings", dir.path() + "/halvex.ini", "--read-dir", dir.path() + "/read"} +
            c.args,
        dir.path()));
    RawClient client;
    client.m_server.sin_family = AF_INET;
    client.m_server.sin_port = htons(server.Port());
    client.m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Asks for options; the opcode of the first reply shows whether they were negotiated.
    client.Send(RawClient::Request(1, "f.bin", 1024, 4));
    const std::optional<std::string> reply = client.Receive();
    ASSERT_TRUE(reply);
    // Negotiation answers with OACK (6); without it, the reply is DATA block 1 (3).
    EXPECT_EQ(RawClient::Field(*reply, 0), c.bNegotiates ? 6 : 3);
    EXPECT_EQ(server.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Switch,
    testing::Values(SwitchCase{"OffByDefault", nullptr, {}, false},
                    SwitchCase{"StoredOn", "1", {}, true},
                    SwitchCase{"StoredOnCommandLineOff", "1", {"--no-options"}, false},
                    SwitchCase{"StoredOffCommandLineOn", "0", {"--options"}, true}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.pName; });

TEST(OptionsUsage, ContradictionsAndTheWindowAreRefused) {
    // Giving both switches, or --options without --headless, must end the program with exit code
    // 2.
    for (const QStringList& args :
         {QStringList{"--headless", "--options", "--no-options"}, QStringList{"--options"}}) {
        const ClientRun run = RunProgram(HALVEX_BINARY, args, 10000);
        EXPECT_EQ(run.nExitCode, 2) << run.output.data();
    }
    const ClientRun help = RunProgram(HALVEX_BINARY, {"--help"}, 10000);
    // The help text must list both switches.
    EXPECT_TRUE(help.output.contains("--options") && help.output.contains("--no-options"));
}

} // namespace
