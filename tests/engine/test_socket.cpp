#include "EngineFakes.h"
#include "TftpSocket.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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

// Anyone on the network may send an ERROR: it names its sender in the status line and never opens
// a box, which would take the user's keyboard; requests go on being served.
TEST_F(SocketTest, AStrayErrorOpensNoBoxAndNamesItsSender) {
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    EXPECT_EQ(g_pTftpSocket, &socket);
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
    EXPECT_TRUE(m_sink.m_boxes.empty());
    const QNetworkDatagram block = m_client.receiveDatagram();
    EXPECT_EQ(block.data().left(4), QByteArray("\0\3\0\1", 4));
    EXPECT_EQ(block.senderPort(), nPort);
}

// Shutting down tells the peer before the server's thread ends.
TEST_F(SocketTest, ShutDownSendsTheErrorBeforeStopping) {
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    Send(QByteArray("\0\1f.bin\0octet\0", 14), socket.LocalPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_client.hasPendingDatagrams(); }, 10000));
    m_client.receiveDatagram(); // DATA 1, never acknowledged
    socket.ShutDown();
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
    EXPECT_EQ(g_pTftpSocket, &first);
}

TEST_F(SocketTest, DestructorClearsTheRunningServer) {
    {
        TftpSocket socket(0);
        ASSERT_TRUE(socket.Start(Settings()));
        EXPECT_EQ(g_pTftpSocket, &socket);
    }
    EXPECT_EQ(g_pTftpSocket, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
