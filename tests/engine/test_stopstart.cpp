// The window's server stopped with transfers running, and started again: every transfer it
// reported started gets exactly one end, and the same port serves again.
#include "EngineFakes.h"
#include "TftpSocket.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each transfer's events, by its client's port.
class EventCounter : public ITransferObserver {
public:
    // Keys by the client's port: each test client binds its own ephemeral port, so every client's
    // start events are counted apart.
    void OnTransferStarted(const TransferInfo& info) override { ++m_started[info.peer.nPort]; }
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure,
                         std::string_view) override {
        // Ends are appended, not counted, so a transfer that ended twice shows as two outcomes and
        // fails the vector comparisons below.
        m_ends[info.peer.nPort].push_back(outcome);
    }
    void OnTransferRefused(const TransferInfo&, TransferFailure) override {}

    std::map<uint16_t, int> m_started;
    std::map<uint16_t, std::vector<TransferOutcome>> m_ends;
};

class StopStartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // big.bin is 100000 bytes, many 512-byte blocks, so a client that never acknowledges keeps
        // its download running; small.bin is 100 bytes, one short block, so one ACK finishes it.
        std::ofstream(m_dir.filePath("big.bin").toStdString(), std::ios::binary)
            << std::string(100000, 'b');
        std::ofstream(m_dir.filePath("small.bin").toStdString(), std::ios::binary)
            << std::string(100, 's');
        m_settings.readDirs = {m_dir.path().toStdString()};
        // With negotiation off the first reply is DATA 1 rather than an OACK, which the four-byte
        // checks of the replies rely on.
        m_settings.bNegotiateOptions = false;
        // Status output goes to the recording sink; TearDown sets the pointer back to null so it
        // does not outlive the fixture's sink.
        g_pStatusWnd = &m_sink;
        m_socket.SetObserver(&m_events);
    }
    void TearDown() override { g_pStatusWnd = nullptr; }

    static QByteArray Request(const char* pName) {
        // The lengths 2 and 7 are given because the bytes hold zeros: opcode 1 (read request), the
        // name, then zero, "octet", zero.
        return QByteArray("\0\1", 2) + pName + QByteArray("\0octet\0", 7);
    }
    static bool WaitForDatagram(QUdpSocket& client) {
        // qWaitFor runs the event loop while it polls, so the datagram can arrive; false after 10
        // s without one.
        return QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, 10000);
    }

    QTemporaryDir m_dir;
    ServerSettings m_settings;
    RecordingStatusSink m_sink;
    EventCounter m_events;
    TftpSocket m_socket{0};
};

TEST_F(StopStartTest, EveryStartedTransferEndsOnceAndTheServerStartsAgain) {
    ASSERT_TRUE(m_socket.Start(m_settings));
    // Kept to check that the restarted server binds the same port.
    const quint16 nPort = m_socket.LocalPort();
    // A second Start while it runs changes nothing.
    ASSERT_TRUE(m_socket.Start(m_settings));
    constexpr int CLIENTS = 4;
    std::vector<std::unique_ptr<QUdpSocket>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        auto pClient = std::make_unique<QUdpSocket>();
        ASSERT_TRUE(pClient->bind(QHostAddress::LocalHost, 0));
        pClient->writeDatagram(Request("big.bin"), QHostAddress::LocalHost, nPort);
        clients.push_back(std::move(pClient));
    }
    // Each gets DATA 1 and never acknowledges it: the downloads are running.
    for (auto& pClient : clients) {
        ASSERT_TRUE(WaitForDatagram(*pClient));
        // 0,3,0,1 is opcode 3 (DATA) with block 1.
        EXPECT_EQ(pClient->receiveDatagram().data().left(4), QByteArray("\0\3\0\1", 4));
    }
    // Start events can arrive after the first datagram, so the test waits for all four before
    // stopping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_events.m_started.size() == CLIENTS; }, 10000));

    m_socket.Stop();
    // DrainReports runs before any count is read, so the checks below see every report that Stop
    // produced.
    m_socket.DrainReports();
    for (auto& pClient : clients) {
        SCOPED_TRACE(pClient->localPort());
        EXPECT_EQ(m_events.m_started[pClient->localPort()], 1);
        EXPECT_EQ(m_events.m_ends[pClient->localPort()],
                  std::vector<TransferOutcome>{TransferOutcome::ShutDown});
        ASSERT_TRUE(WaitForDatagram(*pClient));
        // Besides the ShutDown end, each waiting client receives a packet carrying the shutdown
        // text.
        EXPECT_TRUE(pClient->receiveDatagram().data().contains("The server is shutting down"));
    }

    // Started again: the same port serves a whole download, which ends once.
    ASSERT_TRUE(m_socket.Start(m_settings));
    EXPECT_EQ(m_socket.LocalPort(), nPort);
    QUdpSocket again;
    ASSERT_TRUE(again.bind(QHostAddress::LocalHost, 0));
    again.writeDatagram(Request("small.bin"), QHostAddress::LocalHost, nPort);
    ASSERT_TRUE(WaitForDatagram(again));
    const QNetworkDatagram block = again.receiveDatagram();
    ASSERT_EQ(block.data(), QByteArray("\0\3\0\1", 4) + QByteArray(100, 's'));
    // The ACK goes to the address and port the block came from, not to nPort.
    again.writeDatagram(QByteArray("\0\4\0\1", 4), block.senderAddress(),
                        static_cast<quint16>(block.senderPort()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_events.m_ends.count(again.localPort()) != 0; }, 10000));
    EXPECT_EQ(m_events.m_started[again.localPort()], 1);
    EXPECT_EQ(m_events.m_ends[again.localPort()],
              std::vector<TransferOutcome>{TransferOutcome::Finished});
    m_socket.Stop();
    m_socket.DrainReports();
    // A second Stop must add no end to a transfer that already finished.
    EXPECT_EQ(m_events.m_ends[again.localPort()].size(), 1u);
}

} // namespace
