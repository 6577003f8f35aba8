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

// The window's message box runs a nested event loop: datagrams go on being served meanwhile, and
// a second box-worthy packet shows in the status field instead of opening a box inside the box.
TEST_F(SocketTest, DatagramsAreServedWhileABoxIsOpen) {
    TftpSocket socket(0);
    ASSERT_TRUE(socket.Start(Settings()));
    EXPECT_EQ(g_pTftpSocket, &socket);
    const quint16 nPort = socket.LocalPort();

    bool bNestedDone = false;
    m_sink.m_onBox = [&] {
        Send(QByteArray("\0\1f.bin\0octet\0", 14), nPort);
        Send(QByteArray("\0\5\0\2second\0", 11), nPort);
        bNestedDone = QTest::qWaitFor(
            [&] {
                return m_client.hasPendingDatagrams() &&
                       Contains(m_sink.m_statuses, "Received Error #2 for second");
            },
            10000);
    };
    Send(QByteArray("\0\5\0\1first\0", 10), nPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sink.m_boxes.empty(); }, 10000));
    EXPECT_TRUE(bNestedDone);
    EXPECT_EQ(m_sink.m_boxes, std::vector<std::string>{"Received Error #1 for first"});
    EXPECT_TRUE(Contains(m_sink.m_statuses, "Fisrt Block of f.bin sent"));
    const QNetworkDatagram block = m_client.receiveDatagram();
    EXPECT_EQ(block.data().left(4), QByteArray("\0\3\0\1", 4));
    EXPECT_EQ(block.data().size(), 4 + 512);
    EXPECT_EQ(block.senderPort(), nPort);
}

TEST_F(SocketTest, SecondServerOnThePortFailsWithTheBindMessage) {
    TftpSocket first(0);
    ASSERT_TRUE(first.Start(Settings()));
    TftpSocket second(first.LocalPort());
    EXPECT_FALSE(second.Start(Settings()));
    EXPECT_FALSE(second.IsBound());
    EXPECT_EQ(m_sink.m_boxes,
              std::vector<std::string>{"Unable to Bind socket. Is Halvex already open? \nUDP port " +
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
