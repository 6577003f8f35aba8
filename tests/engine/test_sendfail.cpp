// Sends the system refuses: every transport path tells the table which peer and why, and a
// transfer whose sends fail for a reason that lasts ends at once with that reason, where it used
// to look like loss and be given up a minute later with none.

#include "DatagramIo.h"
#include "EngineFakes.h"
#include "TftpServer.h"
#include "TftpSocket.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "SyscallRefusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001;

struct Failure {
    uint16_t nPort;
    uint16_t nLocalPort;
    int nError;
    bool operator==(const Failure&) const = default;
};

class RecordingFailures : public ISendFailureSink {
public:
    void OnSendFailed(const TftpPeer& peer, int nError) override {
        m_failures.push_back({peer.nPort, peer.nLocalPort, nError});
    }
    std::vector<Failure> m_failures;
};

int OpenBound(uint16_t& nPort) {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(LOOPBACK);
    socklen_t nLength = sizeof address;
    const timeval timeout{0, 200000};
    if (nFd < 0 || ::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0 ||
        ::setsockopt(nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return -1;
    nPort = ntohs(address.sin_port);
    return nFd;
}

int CountReceived(int nFd) {
    int nCount = 0;
    char buffer[64];
    while (::recv(nFd, buffer, sizeof buffer, 0) >= 0)
        ++nCount;
    return nCount;
}

// A datagram to port 0 is refused by the system (EINVAL) whatever the path: one datagram alone,
// a batch for one socket, a batch for several (through the ring where there is one, also socket
// by socket), and a reply whose transfer has no socket any more.
struct PathCase {
    const char* pName;
    const char* pRing; // HALVEX_IO_URING
    // Each datagram: 'g' to the receiver from port 1, 'G' from port 2, 'b' to port 0 from port 1,
    // 'B' from port 2, 'x' from a port that has no socket.
    const char* pSends;
    int nArrived;
    std::vector<int> failedAt; // indices into pSends, in order
};

class SendPaths : public testing::TestWithParam<PathCase> {};

TEST_P(SendPaths, EveryRefusedDatagramIsToldWithItsPeerAndReason) {
    const PathCase& c = GetParam();
    ::setenv("HALVEX_IO_URING", c.pRing, 1);
    uint16_t nServerPort = 0;
    uint16_t nReceiverPort = 0;
    const int nServer = OpenBound(nServerPort);
    const int nReceiver = OpenBound(nReceiverPort);
    ASSERT_GE(nServer, 0);
    ASSERT_GE(nReceiver, 0);
    {
        DatagramIo io;
        RecordingFailures failures;
        io.SetFailureSink(&failures);
        ASSERT_TRUE(io.Attach({nServer}));
        const uint16_t ports[2] = {io.OpenPort(NetAddress(LOOPBACK), 0),
                                   io.OpenPort(NetAddress(LOOPBACK), 0)};
        ASSERT_NE(ports[0], 0);
        ASSERT_NE(ports[1], 0);
        std::vector<Failure> expected;
        const std::string strSends = c.pSends;
        for (size_t i = 0; i < strSends.size(); ++i) {
            const char k = strSends[i];
            TftpPeer peer{NetAddress(LOOPBACK), nReceiverPort, NetAddress(LOOPBACK)};
            peer.nLocalPort = k == 'x' ? 1 : ports[k == 'G' || k == 'B' ? 1 : 0];
            if (k == 'b' || k == 'B')
                peer.nPort = 0;
            const uint8_t packet[4] = {0, 4, 0, static_cast<uint8_t>(i)};
            io.SendTo(packet, peer);
            if (std::find(c.failedAt.begin(), c.failedAt.end(), static_cast<int>(i)) !=
                c.failedAt.end())
                expected.push_back({peer.nPort, peer.nLocalPort, k == 'x' ? EBADF : EINVAL});
        }
        io.Flush();
        EXPECT_EQ(failures.m_failures, expected);
        EXPECT_EQ(CountReceived(nReceiver), c.nArrived);
    }
    ::unsetenv("HALVEX_IO_URING");
    ::close(nServer);
    ::close(nReceiver);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, SendPaths,
    testing::Values(PathCase{"Alone", "1", "b", 0, {0}},
                    PathCase{"OneSocketBatch", "1", "gbgb", 2, {1, 3}},
                    PathCase{"SeveralSocketsThroughTheRing", "1", "gBGbg", 3, {1, 3}},
                    PathCase{"SeveralSocketsOneByOne", "0", "gBGbg", 3, {1, 3}},
                    PathCase{"NoSocket", "1", "xg", 1, {0}}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.pName; });

// The table over a sender that the system refuses with a chosen reason.
class RefusingSender : public RecordingSender {
public:
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override {
        RecordingSender::SendTo(packet, peer);
        if (m_nError != 0)
            ReportFailure(peer, m_nError);
    }
    int m_nError = 0;
};

struct Ending {
    TransferOutcome outcome;
    TransferFailure failure;
    std::string strDetail;
    bool operator==(const Ending&) const = default;
};

class EndingObserver : public ITransferObserver {
public:
    void OnTransferStarted(const TransferInfo&) override {}
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo&, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override {
        m_endings.push_back({outcome, failure, std::string(strDetail)});
    }
    void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
    std::vector<Ending> m_endings;
};

class RefusedSends : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        std::ofstream(m_dir.filePath("f.bin").toStdString(), std::ios::binary)
            << std::string(2000, 'f');
        ServerSettings settings;
        settings.readDirs = {m_dir.path().toStdString()};
        m_server.SetSettings(settings);
        m_server.SetTransferPorts(&m_ports);
        m_server.SetStatusSink(&m_sink);
        m_server.SetObserver(&m_observer);
    }

    void Receive(const std::string& strDatagram, uint16_t nLocalPort) {
        std::vector<uint8_t> buffer(strDatagram.begin(), strDatagram.end());
        TftpPeer from = PEER;
        from.nLocalPort = nLocalPort;
        m_server.HandleDatagram(buffer, buffer.size(), from);
    }
    void Request() { Receive(std::string("\0\1f.bin\0octet\0", 14), 0); }

    const TftpPeer PEER{NetAddress(LOOPBACK), 40000, NetAddress(LOOPBACK)};
    QTemporaryDir m_dir;
    RefusingSender m_sender;
    FakePorts m_ports;
    RecordingStatusSink m_sink;
    EndingObserver m_observer;
    TftpServer m_server{m_sender};
};

struct ReasonCase {
    int nError;
    bool bLasts;
};

class SendReasons : public RefusedSends, public testing::WithParamInterface<ReasonCase> {};

TEST_P(SendReasons, ALastingReasonEndsTheTransferAtOnceAndAPassingOneDoesNot) {
    const ReasonCase& c = GetParam();
    m_sender.m_nError = c.nError;
    Request();
    ASSERT_EQ(m_sender.m_sent.size(), 1u); // DATA 1
    m_server.Advance(m_server.Now() + 1);
    const std::string strReason = std::strerror(c.nError);
    if (c.bLasts) {
        EXPECT_EQ(m_observer.m_endings,
                  (std::vector<Ending>{
                      {TransferOutcome::Failed, TransferFailure::SendFailed, strReason}}));
        EXPECT_EQ(m_sink.Last(), "Cannot send to 127.0.0.1:40000 for read of f.bin: " + strReason +
                                     "; the transfer ended");
        EXPECT_TRUE(m_server.Transfers().empty());
        // Nothing else was sent: an ERROR could not have reached the peer either.
        EXPECT_EQ(m_sender.m_sent.size(), 1u);
        return;
    }
    // The loss passes: once sends go again, the transfer goes on from where it was.
    EXPECT_TRUE(m_observer.m_endings.empty());
    ASSERT_EQ(m_server.Transfers().size(), 1u);
    m_sender.m_nError = 0;
    Receive(std::string("\0\4\0\1", 4), m_server.Transfers().front()->Peer().nLocalPort);
    EXPECT_EQ(m_sender.m_sent.back().Block(), 2);
    EXPECT_TRUE(m_observer.m_endings.empty());
}

INSTANTIATE_TEST_SUITE_P(Errors, SendReasons,
                         testing::Values(ReasonCase{EMSGSIZE, true}, ReasonCase{EPERM, true},
                                         ReasonCase{EACCES, true}, ReasonCase{EBADF, true},
                                         ReasonCase{EINVAL, true}, ReasonCase{EAGAIN, false},
                                         ReasonCase{ENOBUFS, false},
                                         ReasonCase{ECONNREFUSED, false},
                                         ReasonCase{ENETUNREACH, false}),
                         [](const testing::TestParamInfo<ReasonCase>& info) {
                             return std::string(strerrorname_np(info.param.nError));
                         });

// A route may come back: only one missing for longer than a few resends ends the transfer, well
// before its silent peer would be given up.
TEST_F(RefusedSends, AMissingRouteEndsTheTransferOnlyWhenItPersists) {
    Request();
    Receive(std::string("\0\4\0\1", 4), m_server.Transfers().front()->Peer().nLocalPort);
    m_sender.m_nError = ENETUNREACH;
    m_server.OnTimerTick();
    const Millis nStart = m_server.Now();
    while (m_observer.m_endings.empty() &&
           m_server.Now() - nStart < 2 * SendFailurePolicy::ROUTE_PERSISTS_MS) {
        EXPECT_EQ(m_server.Transfers().size(), 1u) << m_server.Now() - nStart;
        m_server.OnTimerTick();
    }
    EXPECT_GE(m_server.Now() - nStart, SendFailurePolicy::ROUTE_PERSISTS_MS - 1000);
    EXPECT_EQ(m_observer.m_endings,
              (std::vector<Ending>{{TransferOutcome::Failed, TransferFailure::SendFailed,
                                    std::strerror(ENETUNREACH)}}));
}

// From here on, sendto of exactly nLength bytes fails with nError on the calling thread and on
// the threads it starts after (the server's).
bool RefuseSendsOfLength(size_t nLength, int nError) {
    return RefuseSyscall(SYS_sendto, nError, static_cast<uint32_t>(nLength));
}

// The real server, and a client on loopback asking for a file whose first block the system will
// not send (as a path that is too narrow for it with the don't-fragment bit would): the transfer
// ends at once, failed, with the system's reason in the log, not given up after its resends.
TEST(SendFailure, ADownloadWhoseBlockTheSystemRefusesEndsAtOnceWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 333 bytes: DATA 1 is 337 bytes long, a length no other datagram here has.
    std::ofstream(dir.filePath("odd.bin").toStdString(), std::ios::binary) << std::string(333, 'o');
    RecordingStatusSink sink;
    g_pStatusWnd = &sink;
    EndingObserver observer;
#ifdef HALVEX_PORTABLE_TRANSPORT
    // That transport sends with sendmsg, whose length a system-call filter cannot see.
    GTEST_SKIP() << "the filter refuses sendto by its length; this transport uses sendmsg";
#endif
    // The filter stays with this process; ctest runs every test in a process of its own.
    if (!RefuseSendsOfLength(337, EMSGSIZE))
        GTEST_SKIP() << "this system refuses a system-call filter";
    {
        TftpSocket socket(0);
        socket.SetObserver(&observer);
        ServerSettings settings;
        settings.readDirs = {dir.path().toStdString()};
        ASSERT_TRUE(socket.Start(settings));
        QUdpSocket client;
        ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
        client.writeDatagram(QByteArray("\0\1odd.bin\0octet\0", 16), QHostAddress::LocalHost,
                             socket.LocalPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !observer.m_endings.empty(); }, 20000));
        EXPECT_EQ(observer.m_endings,
                  (std::vector<Ending>{{TransferOutcome::Failed, TransferFailure::SendFailed,
                                        std::strerror(EMSGSIZE)}}));
        const std::string strLine =
            "Cannot send to 127.0.0.1:" + std::to_string(client.localPort()) +
            " for read of odd.bin: Message too long; the transfer ended";
        EXPECT_NE(std::find(sink.m_statuses.begin(), sink.m_statuses.end(), strLine),
                  sink.m_statuses.end());
        EXPECT_FALSE(client.hasPendingDatagrams());
    }
    g_pStatusWnd = nullptr;
}

// Without a wait on its sockets a server never hears a request: that is told, not ignored.
TEST(SendFailure, SocketsThatCannotBeWaitedOnAreTold) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
    // The sanitizers' own checks open descriptors (a pipe to test whether memory can be read),
    // and take the failure for a fault of the program's.
    GTEST_SKIP() << "needs a process that opens no descriptor of its own while none is left";
#endif
#endif
    uint16_t nPort = 0;
    const int nServer = OpenBound(nPort);
    ASSERT_GE(nServer, 0);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    // No descriptor left for the wait when it is made.
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto pIo = std::make_unique<DatagramIo>();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    errno = 0;
    EXPECT_FALSE(pIo->Attach({nServer}));
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(pIo->OpenPort(NetAddress(LOOPBACK), 0), 0);
    pIo.reset();
    ::close(nServer);
}

} // namespace
