// Datagrams that cannot be read whole, hand-built and sent to the real server over loopback: the
// server reads only the bytes that came, drops what is shorter than an opcode or a block number
// with one status line, and refuses a request without its zero bytes with ERROR 4.

#include "EngineFakes.h"
#include "TftpSocket.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct RefusedRow {
    std::string strFile;
    TransferDirection direction;
    TransferFailure failure;
    bool operator==(const RefusedRow&) const = default;
};

class RefusalObserver : public ITransferObserver {
public:
    void OnTransferStarted(const TransferInfo& info) override {
        m_started.push_back(std::string(info.strFile));
    }
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo&, TransferOutcome, TransferFailure,
                         std::string_view) override {}
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override {
        m_refused.push_back({std::string(info.strFile), info.direction, failure});
    }
    std::vector<std::string> m_started;
    std::vector<RefusedRow> m_refused;
};

QByteArray Raw(const char* pBytes, int nLength) {
    return QByteArray(pBytes, nLength);
}

// ERROR 4 as the server writes it: its text is longer than the fixed 24-byte packet holds.
const QByteArray ILLEGAL = Raw("\0\5\0\4Illegal TFTP operation\0", 27);

struct MalformedCase {
    const char* pName;
    QByteArray datagram;
    // %s stands for the client's address and port.
    const char* pStatus;
    QByteArray reply; // empty: none
    std::vector<RefusedRow> refused;
};

class Malformed : public testing::TestWithParam<MalformedCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The file the unterminated requests name: served, before, as if they were whole.
        std::ofstream(m_dir.filePath("both.txt").toStdString(), std::ios::binary)
            << std::string(100, 'b');
        g_pStatusWnd = &m_sink;
        ASSERT_TRUE(m_client.bind(QHostAddress::LocalHost, 0));
    }
    void TearDown() override { g_pStatusWnd = nullptr; }

    QTemporaryDir m_dir;
    RecordingStatusSink m_sink;
    RefusalObserver m_observer;
    QUdpSocket m_client;
};

TEST_P(Malformed, IsReadOnlyAsFarAsItCameAndToldOnce) {
    const MalformedCase& c = GetParam();
    TftpSocket socket(0);
    socket.SetObserver(&m_observer);
    ServerSettings settings;
    settings.readDirs = {m_dir.path().toStdString()};
    settings.strWriteDir = m_dir.path().toStdString();
    settings.bEnableWrite = true;
    ASSERT_TRUE(socket.Start(settings));
    const std::string strClient = "127.0.0.1:" + std::to_string(m_client.localPort());

    // A long datagram first, so that the receive buffer holds bytes past the short one's end.
    QByteArray earlier("\0\5\0\1", 4);
    earlier.append(QByteArray(600, '\xAA')).append('\0');
    // A stray ERROR after the case: once its line is there, the case was handled and answered.
    const QByteArray probe("\0\5\0\1probe\0", 10);
    for (const QByteArray& datagram : {earlier, c.datagram, probe})
        m_client.writeDatagram(datagram, QHostAddress::LocalHost, socket.LocalPort());
    const std::string strProbe = "Received Error #1 from " + strClient + ": probe";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_sink.m_statuses.empty() && m_sink.m_statuses.back() == strProbe; }, 10000));

    std::vector<std::string> between;
    for (const std::string& strText : m_sink.m_statuses) {
        if (strText != strProbe && strText.rfind("Received Error #1 from ", 0) != 0)
            between.push_back(strText);
    }
    std::string strExpected = c.pStatus;
    strExpected.replace(strExpected.find("%s"), 2, strClient);
    EXPECT_EQ(between, std::vector<std::string>{strExpected});
    EXPECT_TRUE(m_sink.m_boxes.empty());

    std::vector<QByteArray> replies;
    while (m_client.hasPendingDatagrams())
        replies.push_back(m_client.receiveDatagram().data());
    if (c.reply.isEmpty())
        EXPECT_TRUE(replies.empty()) << replies.front().toHex().toStdString();
    else
        EXPECT_EQ(replies, std::vector<QByteArray>{c.reply});
    socket.DrainReports();
    EXPECT_EQ(m_observer.m_refused, c.refused);
    EXPECT_TRUE(m_observer.m_started.empty());
}

constexpr auto DOWN = TransferDirection::Download;
constexpr auto UP = TransferDirection::Upload;

INSTANTIATE_TEST_SUITE_P(
    Datagrams, Malformed,
    testing::Values(
        MalformedCase{
            "Empty", QByteArray(), "Dropped a datagram of 0 bytes from %s: no opcode", {}, {}},
        MalformedCase{"OneByteSeven",
                      Raw("\7", 1),
                      "Dropped a datagram of 1 byte from %s: no opcode",
                      {},
                      {}},
        MalformedCase{
            "OneByteZero", Raw("\0", 1), "Dropped a datagram of 1 byte from %s: no opcode", {}, {}},
        MalformedCase{
            "ThreeByteAck", Raw("\0\4\1", 3), "Dropped a 3-byte ACK from %s: too short", {}, {}},
        MalformedCase{
            "ThreeByteData", Raw("\0\3\1", 3), "Dropped a 3-byte DATA from %s: too short", {}, {}},
        MalformedCase{
            "ThreeByteUnknownOpcode", Raw("\0\7\1", 3), "Unknown Opcode 7 from %s", {}, {}},
        MalformedCase{"ReadWithoutAnyZero",
                      Raw("\0\1both.txt", 10),
                      "Refused read of both.txt from %s: the request's file name has no zero "
                      "byte after it",
                      ILLEGAL,
                      {{"both.txt", DOWN, TransferFailure::Malformed}}},
        MalformedCase{"ReadWithoutMode",
                      Raw("\0\1both.txt\0", 11),
                      "Refused read of both.txt from %s: the request's mode has no zero byte "
                      "after it",
                      ILLEGAL,
                      {{"both.txt", DOWN, TransferFailure::Malformed}}},
        MalformedCase{"ReadWithUnterminatedMode",
                      Raw("\0\1both.txt\0octet", 16),
                      "Refused read of both.txt from %s: the request's mode has no zero byte "
                      "after it",
                      ILLEGAL,
                      {{"both.txt", DOWN, TransferFailure::Malformed}}},
        MalformedCase{"WriteWithoutAnyZero",
                      Raw("\0\2up.bin", 8),
                      "Refused write of up.bin from %s: the request's file name has no zero byte "
                      "after it",
                      ILLEGAL,
                      {{"up.bin", UP, TransferFailure::Malformed}}}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.pName; });

} // namespace
