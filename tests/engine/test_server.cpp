#include "EngineFakes.h"
#include "TftpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const TftpPeer PEER{0x7F000001, 40000, 0x7F000001};
const TftpPeer OTHER_PEER{0x7F000001, 40001, 0x7F000001};

std::vector<uint8_t> Pattern(size_t nSize, uint8_t nSeed = 0) {
    std::vector<uint8_t> bytes(nSize);
    for (size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251 + nSeed) & 0xFF);
    return bytes;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        char strTemplate[] = "/tmp/halvex-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(strTemplate), nullptr);
        m_root = strTemplate;
        fs::create_directories(m_root / "read1");
        fs::create_directories(m_root / "read2");
        fs::create_directories(m_root / "write");
        m_readDirs = {(m_root / "read1").string(), (m_root / "read2").string()};
        m_strWriteDir = (m_root / "write").string();
        g_pStatusWnd = &m_sink;
        m_server.SetSettings(&m_nWritesEnabled, &m_strWriteDir, &m_readDirs);
    }

    void TearDown() override {
        g_pStatusWnd = nullptr;
        fs::remove_all(m_root);
    }

    void PutFile(const std::string& strDir, const std::string& strName,
                 const std::vector<uint8_t>& bytes) {
        fs::create_directories((m_root / strDir / strName).parent_path());
        std::ofstream out(m_root / strDir / strName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    void Receive(const std::vector<uint8_t>& datagram, const TftpPeer& from = PEER) {
        TftpReceiveBuffer buffer{};
        std::copy(datagram.begin(), datagram.end(), buffer.begin());
        m_server.HandleDatagram(buffer, datagram.size(), from);
    }

    void Request(uint16_t nOpcode, const std::string& strName, const TftpPeer& from = PEER) {
        std::vector<uint8_t> datagram{0, static_cast<uint8_t>(nOpcode)};
        datagram.insert(datagram.end(), strName.begin(), strName.end());
        const std::string strMode("octet\0tsize\0"
                                  "0\0",
                                  15);
        datagram.push_back(0);
        datagram.insert(datagram.end(), strMode.begin(), strMode.end());
        Receive(datagram, from);
    }

    void Ack(uint16_t nBlock, const TftpPeer& from = PEER) {
        Receive({0, 4, static_cast<uint8_t>(nBlock >> 8), static_cast<uint8_t>(nBlock)}, from);
    }

    void Data(uint16_t nBlock, const std::vector<uint8_t>& bytes, const TftpPeer& from = PEER) {
        std::vector<uint8_t> datagram{0, 3, static_cast<uint8_t>(nBlock >> 8),
                                      static_cast<uint8_t>(nBlock)};
        datagram.insert(datagram.end(), bytes.begin(), bytes.end());
        Receive(datagram, from);
    }

    size_t TableSize() const {
        size_t n = 0;
        for (const TftpTransfer* p = m_server.Head(); p; p = p->pNext)
            ++n;
        return n;
    }

    const SentDatagram& LastSent() const { return m_sender.m_sent.back(); }

    fs::path m_root;
    int m_nWritesEnabled = 1;
    std::string m_strWriteDir;
    std::vector<std::string> m_readDirs;
    RecordingSender m_sender;
    RecordingStatusSink m_sink;
    TftpServer m_server{m_sender};
};

// --- read path -------------------------------------------------------------------------------

TEST_F(EngineTest, ReadDirectoriesAreSearchedInOrder) {
    PutFile("read1", "both.bin", Pattern(100, 1));
    PutFile("read2", "both.bin", Pattern(100, 2));
    PutFile("read2", "second.bin", Pattern(50, 3));

    Request(TFTP_RRQ, "both.bin");
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(LastSent().bytes.begin() + 4, LastSent().bytes.end()),
              Pattern(100, 1));

    Request(TFTP_RRQ, "second.bin", OTHER_PEER);
    EXPECT_EQ(std::vector<uint8_t>(LastSent().bytes.begin() + 4, LastSent().bytes.end()),
              Pattern(50, 3));
    EXPECT_EQ(LastSent().peer.nPort, OTHER_PEER.nPort);
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of second.bin sent");
}

struct ReadCase {
    size_t nSize;
    std::vector<size_t> blockSizes;
    std::vector<std::string> ackStatuses;
};

class ReadTransfer : public EngineTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTransfer, SendsEveryBlockAndFinishes) {
    const ReadCase& c = GetParam();
    const std::vector<uint8_t> file = Pattern(c.nSize);
    PutFile("read2", "f.bin", file);

    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of f.bin sent");
    std::vector<uint8_t> received;
    std::vector<std::string> statuses;
    for (size_t i = 0; i < c.blockSizes.size(); ++i) {
        ASSERT_EQ(m_sender.m_sent.size(), i + 1);
        const SentDatagram& sent = m_sender.m_sent[i];
        EXPECT_EQ(sent.Opcode(), TFTP_DATA);
        EXPECT_EQ(sent.Block(), i + 1);
        EXPECT_EQ(sent.DataSize(), c.blockSizes[i]);
        received.insert(received.end(), sent.bytes.begin() + 4, sent.bytes.end());
        Ack(static_cast<uint16_t>(i + 1));
        statuses.push_back(m_sink.Last());
    }
    EXPECT_EQ(m_sender.m_sent.size(), c.blockSizes.size());
    EXPECT_EQ(received, file);
    EXPECT_EQ(statuses, c.ackStatuses);
    EXPECT_EQ(TableSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadTransfer,
    testing::Values(ReadCase{0, {0}, {"Finished"}},
                    ReadCase{1000, {512, 488}, {"Sending 1 of 1", "Finished"}},
                    ReadCase{
                        1024, {512, 512, 0}, {"Sending 1 of 2", "Sending 2 of 2", "Finished"}}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        return "Bytes" + std::to_string(info.param.nSize);
    });

TEST_F(EngineTest, RepeatedAckShowsItsNumberAndSendsNothing) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    const size_t nSent = m_sender.m_sent.size();
    Ack(1);
    EXPECT_EQ(m_sink.Last(), "Repeat ACK for 1");
    EXPECT_EQ(m_sender.m_sent.size(), nSent);
    Ack(2);
    EXPECT_EQ(LastSent().Block(), 3);
}

TEST_F(EngineTest, SecondReadRequestFromSamePeerTakesTheAcks) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(LastSent().Block(), 1);
    EXPECT_EQ(TableSize(), 2u);

    // The older transfer waits for ACK 2; the newer one, matched first, sees it as a repeat.
    Ack(2);
    EXPECT_EQ(m_sink.Last(), "Repeat ACK for 2");
    Ack(1);
    EXPECT_EQ(LastSent().Block(), 2);
    EXPECT_EQ(m_server.Head()->nBlock, 2);
    EXPECT_EQ(m_server.Head()->pNext->nBlock, 2);
}

TEST_F(EngineTest, MissingFileGetsErrorOne) {
    Request(TFTP_RRQ, "missing.bin");
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().bytes.size(), TFTP_ERROR_PACKET_SIZE);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    EXPECT_EQ(m_sink.Last(), "Unknown File missing.bin");

    m_readDirs.clear();
    PutFile("read1", "f.bin", Pattern(10));
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(m_sink.Last(), "Unknown File f.bin");
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(EngineTest, DirectoryIsNoFile) {
    fs::create_directories(m_root / "read1" / "sub");
    Request(TFTP_RRQ, "sub");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
}

TEST_F(EngineTest, BackslashInNameSeparatesDirectories) {
    PutFile("read1", "sub/dir/f.bin", Pattern(20));
    Request(TFTP_RRQ, "sub\\dir\\f.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
    EXPECT_EQ(LastSent().DataSize(), 20u);
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of sub\\dir\\f.bin sent");
}

TEST_F(EngineTest, RepliesLeaveFromTheAddressTheRequestCameTo) {
    PutFile("read1", "f.bin", Pattern(1500));
    const TftpPeer from{0x0A000002, 5000, 0x0A000001};
    Request(TFTP_RRQ, "f.bin", from);
    Ack(1, from);
    for (int i = 0; i < TFTP_RESEND_TICKS; ++i)
        m_server.OnTimerTick();
    ASSERT_EQ(m_sender.m_sent.size(), 3u);
    for (const SentDatagram& sent : m_sender.m_sent) {
        EXPECT_EQ(sent.peer.nAddress, from.nAddress);
        EXPECT_EQ(sent.peer.nPort, from.nPort);
        EXPECT_EQ(sent.peer.nLocalAddress, from.nLocalAddress);
    }
}

// Numbers after 65535 wrap to 0; a resend after the wrap still carries the block's own bytes.
TEST_F(EngineTest, ReadBlockNumbersWrapAndResendKeepsItsOffset) {
    const uint64_t nBlocks = 65536 + 1;
    const uint64_t nSize = nBlocks * TFTP_BLOCK_SIZE + 100;
    const fs::path path = m_root / "read1" / "huge.bin";
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, nSize);
    {
        // Marks the first bytes of the 65536th block, the first one numbered 0.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(static_cast<std::streamoff>(65535 * TFTP_BLOCK_SIZE));
        io.write("WRAP", 4);
    }
    m_sender.KeepLastOnly();
    Request(TFTP_RRQ, "huge.bin");
    for (uint32_t nBlock = 1; nBlock <= 65535; ++nBlock)
        Ack(static_cast<uint16_t>(nBlock));
    ASSERT_EQ(LastSent().Block(), 0);
    EXPECT_EQ(std::string(LastSent().bytes.begin() + 4, LastSent().bytes.begin() + 8), "WRAP");
    EXPECT_EQ(m_sink.Last(), "Sending 65535 of 1");

    for (int i = 0; i < TFTP_RESEND_TICKS; ++i)
        m_server.OnTimerTick();
    EXPECT_EQ(m_sink.Last(), "ReSent Block 0 [1 total errors]");
    EXPECT_EQ(LastSent().Block(), 0);
    EXPECT_EQ(std::string(LastSent().bytes.begin() + 4, LastSent().bytes.begin() + 8), "WRAP");

    Ack(0);
    Ack(1);
    EXPECT_EQ(LastSent().Block(), 2);
    EXPECT_EQ(LastSent().DataSize(), 100u);
    Ack(2);
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(TableSize(), 0u);
}

// --- write path ------------------------------------------------------------------------------

TEST_F(EngineTest, WriteStoresBlocksAndAcknowledgesEach) {
    PutFile("write", "f.bin", Pattern(5000));
    Request(TFTP_WRQ, "f.bin");
    EXPECT_EQ(m_sink.Last(), "Write File for f.bin");
    ASSERT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 0);
    EXPECT_EQ(fs::file_size(m_root / "write" / "f.bin"), 0u);

    const std::vector<uint8_t> file = Pattern(512 + 700 + 512 + 10);
    Data(1, {file.begin(), file.begin() + 512});
    EXPECT_EQ(m_sink.Last(), "Write Block 1 512 bytes");
    // More than 512 bytes are stored whole and do not end the transfer.
    Data(2, {file.begin() + 512, file.begin() + 1212});
    EXPECT_EQ(m_sink.Last(), "Write Block 2 700 bytes");
    EXPECT_EQ(LastSent().Block(), 2);
    Data(3, {file.begin() + 1212, file.begin() + 1724});
    Data(4, {file.begin() + 1724, file.end()});
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 4);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), file);

    // The repeat of the last block finds no transfer: no ACK, no text.
    const size_t nSent = m_sender.m_sent.size();
    const size_t nStatuses = m_sink.m_statuses.size();
    Data(4, {file.begin() + 1724, file.end()});
    EXPECT_EQ(m_sender.m_sent.size(), nSent);
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
    EXPECT_TRUE(m_sink.m_boxes.empty());
}

TEST_F(EngineTest, UnmatchedDataChangesNothingAndShowsNothing) {
    Request(TFTP_WRQ, "f.bin");
    m_sender.Clear();
    const size_t nStatuses = m_sink.m_statuses.size();
    Data(2, Pattern(512));             // not the next block
    Data(1, Pattern(512), OTHER_PEER); // no transfer for this peer
    Receive({0, 3});                   // block number from the fill bytes
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
    EXPECT_TRUE(m_sink.m_boxes.empty());
    EXPECT_EQ(fs::file_size(m_root / "write" / "f.bin"), 0u);
    EXPECT_EQ(m_server.Head()->nBlock, 0);
}

TEST_F(EngineTest, WriteStopsMatchingAtBlock65535) {
    Request(TFTP_WRQ, "max.bin");
    m_sender.KeepLastOnly();
    const std::vector<uint8_t> block = Pattern(TFTP_BLOCK_SIZE);
    for (uint32_t nBlock = 1; nBlock <= 65535; ++nBlock)
        Data(static_cast<uint16_t>(nBlock), block);
    EXPECT_EQ(LastSent().Block(), 65535);
    const size_t nSent = m_sender.m_nCount;
    Data(0, {});
    EXPECT_EQ(m_sender.m_nCount, nSent);
    EXPECT_EQ(TableSize(), 1u);
    for (int i = 0; i < TFTP_LIFE_TICKS; ++i)
        m_server.OnTimerTick();
    ASSERT_EQ(TableSize(), 0u);
    EXPECT_EQ(fs::file_size(m_root / "write" / "max.bin"), 65535u * TFTP_BLOCK_SIZE);
}

TEST_F(EngineTest, WritesDisabledAreRejectedWithoutTouchingFiles) {
    m_nWritesEnabled = 0;
    PutFile("write", "keep.bin", Pattern(10));
    Request(TFTP_WRQ, "keep.bin");
    EXPECT_EQ(LastSent().bytes.size(), TFTP_ERROR_PACKET_SIZE);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_WRITE_DENIED);
    EXPECT_EQ(m_sink.Last(), "Write Rejected for keep.bin");
    EXPECT_EQ(ReadAll(m_root / "write" / "keep.bin"), Pattern(10));
    EXPECT_EQ(TableSize(), 0u);

    // The flag is read at every request.
    m_nWritesEnabled = 1;
    Request(TFTP_WRQ, "keep.bin");
    EXPECT_EQ(m_sink.Last(), "Write File for keep.bin");
}

TEST_F(EngineTest, WriteFileThatCannotBeCreatedGetsErrorThree) {
    Request(TFTP_WRQ, "nosuchdir/f.bin");
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(m_sink.Last(), "File Open Failedfor nosuchdir/f.bin");

    fs::create_directories(m_root / "write" / "adir");
    Request(TFTP_WRQ, "adir");
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(TableSize(), 0u);
}

class RefusedName : public EngineTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedName, IsNeverOpened) {
    const std::string strName = GetParam();
    PutFile("read1", "inner/secret.bin", Pattern(10));
    PutFile("", "secret.bin", Pattern(10));

    Request(TFTP_RRQ, strName);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    EXPECT_EQ(m_sink.Last(), "Unknown File " + strName);

    Request(TFTP_WRQ, strName);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(m_sink.Last(), "File Open Failedfor " + strName);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(ReadAll(m_root / "secret.bin"), Pattern(10));
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         testing::Values("../secret.bin", "inner/../../secret.bin",
                                         "..\\secret.bin", "inner\\..\\..\\secret.bin", "inner/..",
                                         "..", "inner\\.."));

TEST(BuildTransferPath, JoinsDirectoryAndName) {
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "a/b.bin"), "/srv/tftp/a/b.bin");
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "a\\b.bin"), "/srv/tftp/a/b.bin");
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "/etc/passwd"), "/srv/tftp//etc/passwd");
    EXPECT_EQ(BuildTransferPath("", "f.bin"), "/f.bin");
    EXPECT_EQ(BuildTransferPath("d", "a..b/...x/..."), "d/a..b/...x/...");
    EXPECT_EQ(BuildTransferPath("d", "a/../b"), "");
}

// --- packets from peers that open message boxes ------------------------------------------------

TEST_F(EngineTest, ErrorAndUnknownOpcodeOpenABoxAndLeaveTransfers) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Receive({0, 5, 0, 0x1A, 'D', 'i', 's', 'k', 0});
    Receive({0, 9, 1, 2});
    Receive({7});
    EXPECT_EQ(m_sink.m_boxes, (std::vector<std::string>{"Received Error #1a for Disk",
                                                        "Unknown Opcode 9", "Unknown Opcode 7aa"}));
    EXPECT_EQ(TableSize(), 1u);
    Ack(1);
    EXPECT_EQ(LastSent().Block(), 2);
}

TEST_F(EngineTest, OnlyOneBoxOpenAtATime) {
    int nDepth = 0;
    m_sink.m_onBox = [&] {
        // While the box is open, a flood of such packets arrives.
        if (++nDepth > 3)
            return;
        Receive({0, 5, 0, 2, 'x', 0});
        Receive({0, 8});
    };
    Receive({0, 5, 0, 1, 'f', 'i', 'r', 's', 't', 0});
    EXPECT_EQ(m_sink.m_boxes, std::vector<std::string>{"Received Error #1 for first"});
    EXPECT_EQ(m_sink.m_statuses,
              (std::vector<std::string>{"Received Error #2 for x", "Unknown Opcode 8"}));

    // Once it is closed, the next one opens a box again.
    m_sink.m_onBox = nullptr;
    Receive({0, 8});
    EXPECT_EQ(m_sink.m_boxes.size(), 2u);
}

// --- timer -----------------------------------------------------------------------------------

struct Event {
    int nTick;
    std::string strStatus;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << e.nTick << ":" << e.strStatus;
}

class TimerTest : public EngineTest {
protected:
    // Ticks up to nLastTick, recording each status with the tick that showed it.
    void TickUntil(int nLastTick) {
        for (; m_nTick < nLastTick;) {
            const size_t nBefore = m_sink.m_statuses.size();
            const size_t nSentBefore = m_sender.m_sent.size();
            m_server.OnTimerTick();
            ++m_nTick;
            for (size_t i = nBefore; i < m_sink.m_statuses.size(); ++i)
                m_events.push_back({m_nTick, m_sink.m_statuses[i]});
            for (size_t i = nSentBefore; i < m_sender.m_sent.size(); ++i)
                m_sendTicks.push_back(m_nTick);
        }
    }

    int m_nTick = 0;
    std::vector<Event> m_events;
    std::vector<int> m_sendTicks;
};

TEST_F(TimerTest, SilentReadPeerIsResentThreeTimesThenFailsThenAborts) {
    PutFile("read1", "f.bin", Pattern(600));
    Request(TFTP_RRQ, "f.bin");
    m_sender.Clear();
    TickUntil(3600);
    EXPECT_EQ(m_events, (std::vector<Event>{{6, "ReSent Block 1 [1 total errors]"},
                                            {12, "ReSent Block 1 [2 total errors]"},
                                            {18, "ReSent Block 1 [3 total errors]"},
                                            {24, "ReSent Block 1 fail"},
                                            {3600, "Aborted connection"}}));
    EXPECT_EQ(m_sendTicks, (std::vector<int>{6, 12, 18}));
    for (const SentDatagram& sent : m_sender.m_sent) {
        EXPECT_EQ(sent.Block(), 1);
        EXPECT_EQ(sent.DataSize(), 512u);
    }
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(TimerTest, FailedReadMatchesNeitherAckNorData) {
    PutFile("read1", "f.bin", Pattern(600));
    Request(TFTP_RRQ, "f.bin");
    TickUntil(24);
    ASSERT_EQ(m_sink.Last(), "ReSent Block 1 fail");
    const size_t nSent = m_sender.m_sent.size();
    const size_t nStatuses = m_sink.m_statuses.size();

    Ack(1);
    Data(2, Pattern(100));
    Data(1, Pattern(100));
    EXPECT_EQ(m_sender.m_sent.size(), nSent);
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
    EXPECT_EQ(ReadAll(m_root / "read1" / "f.bin"), Pattern(600));
    EXPECT_EQ(TableSize(), 1u);
}

TEST_F(TimerTest, ResendsCountOverTheWholeTransfer) {
    PutFile("read1", "f.bin", Pattern(512 * 8 + 3));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    Ack(2);
    Ack(3);
    Ack(4);
    TickUntil(6); // block 5 lost once
    Ack(5);
    Ack(6);
    TickUntil(12); // block 7 lost twice
    TickUntil(18);
    Ack(7);
    Ack(8);
    // The fourth loss, whatever block it hits, ends in giving up.
    TickUntil(24);
    EXPECT_EQ(m_sink.Last(), "ReSent Block 9 fail");
}

TEST_F(TimerTest, ResentLastBlockStillFinishes) {
    PutFile("read1", "f.bin", Pattern(700));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    TickUntil(6);
    EXPECT_EQ(m_sink.Last(), "ReSent Block 2 [1 total errors]");
    EXPECT_EQ(LastSent().DataSize(), 188u);
    Ack(2);
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(TimerTest, SilentWritePeerIsReacknowledgedUntilItsLifeEnds) {
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(512));
    TickUntil(3600);
    ASSERT_EQ(m_events.size(), 600u);
    for (int i = 0; i < 599; ++i)
        EXPECT_EQ(m_events[i], (Event{6 * (i + 1), "Reacknowledge Block 1"}));
    EXPECT_EQ(m_events.back(), (Event{3600, "Aborted connection"}));
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 1);
    EXPECT_EQ(m_sendTicks.size(), 599u);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(fs::file_size(m_root / "write" / "f.bin"), 512u);
}

TEST_F(TimerTest, RemovalsInATickLeaveTheOthersCountedOnce) {
    const TftpPeer peers[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}};
    Request(TFTP_WRQ, "a.bin", peers[0]);
    Request(TFTP_WRQ, "b.bin", peers[1]);
    TickUntil(3);
    Request(TFTP_WRQ, "c.bin", peers[2]);
    Request(TFTP_WRQ, "d.bin", peers[3]);
    // Table: d, c, b, a. At 3600 the middle and the tail go; at 3603 the head and the one after.
    m_events.clear();
    TickUntil(3603);
    std::vector<Event> aborts;
    std::vector<Event> reacks;
    for (const Event& e : m_events)
        (e.strStatus == "Aborted connection" ? aborts : reacks).push_back(e);
    EXPECT_EQ(aborts, (std::vector<Event>{{3600, "Aborted connection"},
                                          {3600, "Aborted connection"},
                                          {3603, "Aborted connection"},
                                          {3603, "Aborted connection"}}));
    EXPECT_EQ(reacks.size(), 4u * 599);
    EXPECT_EQ(reacks.back().nTick, 3597);
    EXPECT_EQ(TableSize(), 0u);
}

} // namespace
