#include "EngineFakes.h"
#include "SendRing.h"
#include "TftpSocket.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

bool Contains(const std::vector<std::string>& texts, const std::string& strText) {
    return std::find(texts.begin(), texts.end(), strText) != texts.end();
}

class SocketTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_readDirs = {m_dir.path().toStdString()};
        std::ofstream(m_dir.filePath("f.bin").toStdString(), std::ios::binary)
            << std::string(1000, 'x');
        g_pStatusWnd = &m_sink;
        ASSERT_TRUE(m_client.bind(QHostAddress::LocalHost, 0));
    }
    void TearDown() override { g_pStatusWnd = nullptr; }

    void Send(const QByteArray& datagram, quint16 nPort) {
        m_client.writeDatagram(datagram, QHostAddress::LocalHost, nPort);
    }

    ServerSettings Settings() const {
        ServerSettings settings;
        settings.readDirs = m_readDirs;
        return settings;
    }

    QTemporaryDir m_dir;
    std::vector<std::string> m_readDirs;
    RecordingStatusSink m_sink;
    QUdpSocket m_client;
};

// Anyone on the network may send an ERROR: it names its sender in the status line; requests go on
// being served.
TEST_F(SocketTest, AStrayErrorNamesItsSender) {
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    const quint16 nPort = socket.LocalPort();
    const std::string strSender = "127.0.0.1:" + std::to_string(m_client.localPort());

    Send(QByteArray("\0\5\0\1first\0", 10), nPort);
    Send(QByteArray("\0\1f.bin\0octet\0", 14), nPort);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_client.hasPendingDatagrams() &&
                   Contains(m_sink.m_statuses, "Received Error #1 from " + strSender + ": first");
        },
        10000));
    const QNetworkDatagram block = m_client.receiveDatagram();
    EXPECT_EQ(block.data().left(4), QByteArray("\0\3\0\1", 4));
    // From the transfer's own port.
    EXPECT_NE(block.senderPort(), nPort);
}

// Shutting down tells the peer before the server's thread ends.
TEST_F(SocketTest, ShutDownSendsTheErrorBeforeStopping) {
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    Send(QByteArray("\0\1f.bin\0octet\0", 14), socket.LocalPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client.hasPendingDatagrams(); }, 10000));
    m_client.receiveDatagram(); // DATA 1, never acknowledged
    socket.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client.hasPendingDatagrams(); }, 10000));
    const QByteArray reply = m_client.receiveDatagram().data();
    EXPECT_TRUE(reply.startsWith(QByteArray("\0\5", 2)));
    EXPECT_TRUE(reply.contains("The server is shutting down"));
}

TEST_F(SocketTest, SecondServerOnThePortFailsWithTheBindMessage) {
    TftpSocket first(0);
    ASSERT_TRUE(first.Start(Settings()));
    TftpSocket second(first.LocalPort());
    EXPECT_FALSE(second.Start(Settings()));
    EXPECT_FALSE(second.IsBound());
    EXPECT_EQ(m_sink.m_boxes, std::vector<std::string>{
                                  "Unable to Bind socket. Is Halvex already open? \nUDP port " +
                                  std::to_string(first.LocalPort()) +
                                  " is in use by another program: stop that program, or "
                                  "start Halvex with --port and a free port."});
}

// What a server killed during an upload left in a folder: its temporary file, untouched for long.
std::string PutLeftover(const QTemporaryDir& dir, const char* pFolder) {
    const std::string strPath =
        dir.filePath(pFolder).toStdString() + "/.halvex-upload-0123abcd.part";
    std::filesystem::create_directories(dir.filePath(pFolder).toStdString());
    std::ofstream(strPath) << "x";
    std::filesystem::last_write_time(strPath, std::filesystem::last_write_time(strPath) -
                                                  std::chrono::hours(1));
    return strPath;
}

// The write folder is swept of leftover uploads when a server starts serving it and when another
// folder becomes the write folder; a server that could not bind its port serves nothing and
// leaves the folder alone, and other changes of the settings sweep nothing.
TEST_F(SocketTest, LeftoverUploadsAreSweptOnlyFromTheServedWriteFolder) {
    ServerSettings settings = Settings();
    settings.bEnableWrite = true;
    settings.strWriteDir = m_dir.filePath("first").toStdString();
    const std::string strFirst = PutLeftover(m_dir, "first");
    const std::string strSecond = PutLeftover(m_dir, "second");
    const auto RoundTrip = [](TftpSocket& socket) {
        std::atomic<bool> bRan{false};
        socket.Post([&bRan](TftpServer&) { bRan = true; });
        return QTest::qWaitFor([&] { return bRan.load(); }, 10000);
    };

    TftpSocket blocker(0);
    ASSERT_TRUE(blocker.Start(Settings()));
    {
        TftpSocket refused(blocker.LocalPort());
        ASSERT_FALSE(refused.Start(settings));
    }
    EXPECT_TRUE(std::filesystem::exists(strFirst)) << "swept by a server that serves nothing";

    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(settings));
    const std::string strSwept = "Removed 1 unfinished upload file left in " + settings.strWriteDir;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Contains(m_sink.m_statuses, strSwept); }, 10000));
    EXPECT_FALSE(std::filesystem::exists(strFirst));

    PutLeftover(m_dir, "first");
    ServerSettings limited = settings;
    limited.limits.nMaxPerClient = 3;
    socket.ApplySettings(limited);
    ASSERT_TRUE(RoundTrip(socket));
    EXPECT_TRUE(std::filesystem::exists(strFirst)) << "swept again in an unchanged write folder";

    settings.strWriteDir = m_dir.filePath("second").toStdString();
    socket.ApplySettings(settings);
    ASSERT_TRUE(RoundTrip(socket));
    EXPECT_FALSE(std::filesystem::exists(strSecond));
}

// A client that acknowledges every block the moment it comes, on its own thread: the fastest peer
// a lock-step download can have. It checks what it gets: each block in turn, from the port of
// the first, with the bytes Pattern gives for its place in the file.
class EagerClient {
public:
    explicit EagerClient(quint16 nServerPort, const char* pFile = "big.bin") {
        m_nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const timeval wait{5, 0};
        ::setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(nServerPort);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string request("\0\1", 2);
        request += pFile;
        request += std::string("\0octet\0", 7);
        ::sendto(m_nFd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server),
                 sizeof server);
        m_thread = std::thread([this] { Run(); });
    }
    ~EagerClient() {
        m_bQuit = true;
        m_thread.join();
        ::close(m_nFd);
    }
    // The byte at nOffset of the files these clients fetch.
    static char Pattern(size_t nOffset) {
        return static_cast<char>('a' + (nOffset / 512 + nOffset) % 26);
    }
    int Blocks() const { return m_nBlocks.load(); }
    // The transfer's own port, once the first block came from it.
    quint16 ServerPort() const { return m_nServerPort.load(); }
    bool Done() const { return m_bDone.load(); }
    bool Finished() const { return m_bFinished.load(); }
    std::string Error() const { return m_bDone ? m_strError : std::string(); }

private:
    void Run() {
        uint8_t packet[600];
        while (!m_bQuit) {
            sockaddr_in from{};
            socklen_t nFromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_nFd, packet, sizeof packet, 0,
                                         reinterpret_cast<sockaddr*>(&from), &nFromLength);
            if (n < 4)
                break;
            if (packet[1] == 5) {
                m_strError.assign(reinterpret_cast<char*>(packet) + 4, size_t(n) - 5);
                break;
            }
            const quint16 nPort = ntohs(from.sin_port);
            const int nBlock = packet[2] << 8 | packet[3];
            if (m_nBlocks > 0 && nPort != m_nServerPort) {
                m_strError = "block " + std::to_string(nBlock) + " came from another port";
                break;
            }
            // A resent block (the server's timer) is acknowledged again, and checked as well; a
            // block a little past the expected one (sent ahead of its turn with a copy) is
            // checked and passed over, as a lockstep client does.
            const int nExpected = (m_nBlocks.load() + 1) & 0xFFFF;
            const int nAhead = (nBlock - nExpected) & 0xFFFF;
            const bool bPrevious = nBlock == ((nExpected + 0xFFFF) & 0xFFFF);
            if (nAhead > 6 && !bPrevious) {
                m_strError = "block " + std::to_string(nBlock) + " came instead of " +
                             std::to_string(nExpected);
                break;
            }
            const size_t nBase = size_t(m_nBlocks.load() + (bPrevious ? -1 : nAhead)) * 512;
            for (ssize_t i = 4; i < n; ++i) {
                if (packet[i] != static_cast<uint8_t>(Pattern(nBase + size_t(i - 4)))) {
                    m_strError = "block " + std::to_string(nBlock) + " has wrong bytes";
                    break;
                }
            }
            if (!m_strError.empty())
                break;
            if (!bPrevious && nAhead > 0)
                continue;
            m_nServerPort = nPort;
            const uint8_t ack[4] = {0, 4, packet[2], packet[3]};
            ::sendto(m_nFd, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), nFromLength);
            if (nBlock != nExpected)
                continue;
            ++m_nBlocks;
            if (n < 516) {
                m_bFinished = true;
                break;
            }
        }
        m_bDone = true;
    }

    int m_nFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_bQuit{false};
    std::atomic<int> m_nBlocks{0};
    std::atomic<quint16> m_nServerPort{0};
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bFinished{false};
    std::string m_strError; // written before m_bDone
};

void WritePatternFile(const QTemporaryDir& dir, const char* pName, size_t nBytes) {
    std::string bytes(nBytes, '\0');
    for (size_t i = 0; i < nBytes; ++i)
        bytes[i] = EagerClient::Pattern(i);
    std::ofstream(dir.filePath(pName).toStdString(), std::ios::binary) << bytes;
}

// A download whose client answers at once runs in lock step, and the server then waits on that
// transfer's socket alone. A stranger's packet at that port must still be refused without
// disturbing the download, a new request must still be answered while it runs, and shutting down
// must still reach it.
TEST_F(SocketTest, AFastDownloadNeitherHoldsBackRequestsNorShutdown) {
    constexpr int BLOCKS = 32767;
    WritePatternFile(m_dir, "big.bin", size_t{BLOCKS} * 512);
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    EagerClient eager(socket.LocalPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return eager.Blocks() >= 200 || eager.Done(); }, 10000));
    ASSERT_FALSE(eager.Done()) << eager.Error();

    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    stranger.writeDatagram(QByteArray("\0\4\0\1", 4), QHostAddress::LocalHost, eager.ServerPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stranger.hasPendingDatagrams(); }, 10000));
    EXPECT_EQ(stranger.receiveDatagram().data().left(4), QByteArray("\0\5\0\5", 4));
    const int nBlocksThen = eager.Blocks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return eager.Blocks() >= nBlocksThen + 200 || eager.Done(); },
                                10000));
    ASSERT_FALSE(eager.Done()) << eager.Error();

    Send(QByteArray("\0\1f.bin\0octet\0", 14), socket.LocalPort());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_client.hasPendingDatagrams() || eager.Done(); }, 10000));
    EXPECT_LT(eager.Blocks(), BLOCKS / 2) << "the request waited for the download";
    EXPECT_EQ(m_client.receiveDatagram().data().left(4), QByteArray("\0\3\0\1", 4));

    socket.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return eager.Done(); }, 10000));
    EXPECT_FALSE(eager.Finished());
    EXPECT_EQ(eager.Error(), "The server is shutting down");
}

// Downloads whose clients all answer at once share the server's rounds: the blocks of one round
// leave for several transfers together, in one system call where the system allows (and socket
// by socket where it does not, or HALVEX_IO_URING=0 says so). Every client must get its whole file
// in order, from its own transfer's port, and each transfer a port of its own.
void RunFastDownloads(const QTemporaryDir& dir, TftpSocket& socket, size_t nSize) {
    constexpr int CLIENTS = 8;
    for (int i = 0; i < CLIENTS; ++i)
        WritePatternFile(dir, ("f" + std::to_string(i) + ".bin").c_str(), nSize);
    std::vector<std::unique_ptr<EagerClient>> clients;
    std::vector<std::string> names;
    for (int i = 0; i < CLIENTS; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        clients.push_back(std::make_unique<EagerClient>(socket.LocalPort(), names.back().c_str()));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& p) { return p->Done(); });
        },
        60000));
    std::set<quint16> ports;
    for (const auto& pClient : clients) {
        EXPECT_TRUE(pClient->Finished()) << pClient->Error();
        EXPECT_EQ(pClient->Blocks(), int(nSize / 512) + 1);
        ports.insert(pClient->ServerPort());
    }
    EXPECT_EQ(ports.size(), size_t{CLIENTS});
}

class SharedRoundsTest : public SocketTest, public testing::WithParamInterface<const char*> {};

TEST_P(SharedRoundsTest, EachOfManyFastDownloadsGetsItsOwnFileFromItsOwnPort) {
    ::setenv("HALVEX_IO_URING", GetParam(), 1);
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    RunFastDownloads(m_dir, socket, 2000 * 512 + 100);
    if (std::string(GetParam()) == "0")
        EXPECT_EQ(socket.RingBatchesSent(), 0u);
    ::unsetenv("HALVEX_IO_URING");
}

INSTANTIATE_TEST_SUITE_P(Sends, SharedRoundsTest, testing::Values("1", "0"), [](const auto& info) {
    return std::string(info.param) == "0" ? "SocketBySocket" : "AsTheSystemAllows";
});

// Where the system gives an io_uring, those rounds do leave through it.
TEST_F(SocketTest, FastDownloadsShareTheSendRingWhereTheSystemHasOne) {
    if (const char* pSetting = std::getenv("HALVEX_IO_URING");
        pSetting && std::string(pSetting) == "0")
        GTEST_SKIP() << "HALVEX_IO_URING=0 sends socket by socket";
    if (!SendRing().Ready())
        GTEST_SKIP() << "this system gives no io_uring, or forbids it";
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    RunFastDownloads(m_dir, socket, 1000 * 512 + 100);
    EXPECT_GT(socket.RingBatchesSent(), 0u);
}

} // namespace
