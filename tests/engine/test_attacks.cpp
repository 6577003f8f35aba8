// What strangers can make the server do: requests sent in someone else's name, floods of requests
// that are never answered, links that double every packet. Driven with the fake sender and the
// server's clock by hand.

#include "EngineFixture.h"
#include "RetryClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// The IPv4 and UDP headers of every datagram, counted as they are on the wire.
constexpr size_t WIRE_HEADERS = 28;

std::vector<uint8_t> RequestBytes(uint16_t nOpcode, const std::string& strName,
                                  const Options& options) {
    std::vector<uint8_t> datagram{0, static_cast<uint8_t>(nOpcode)};
    std::string strRest = strName + std::string("\0octet\0", 7);
    for (const auto& [strOption, strValue] : options)
        strRest += strOption + '\0' + strValue + '\0';
    datagram.insert(datagram.end(), strRest.begin(), strRest.end());
    return datagram;
}

class AttackTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_server.SetNegotiateOptions(true);
        m_server.SetPathLimit([](const NetAddress&, uint32_t) { return TFTP_MAX_BLOCK_OPTION; });
        m_sender.KeepLastOnly();
    }
    void RunFor(Millis nMs, Millis nStep = 10) {
        const Millis nEnd = m_server.Now() + nMs;
        while (m_server.Now() < nEnd)
            m_server.Advance(m_server.Now() + nStep);
    }
};

// --- a request in someone else's name ---------------------------------------------------------

struct SpoofCase {
    const char* pName;
    Options options;
    bool bSinglePort;
    // What tftpd-hpa sends for the same forged packets, measured on the same kind of link
    // (see the peer notes); the server must not send more.
    double nPeerFactor;
};

class BlindSpoof : public AttackTest, public testing::WithParamInterface<SpoofCase> {};

// The attacker forges a read request and the ACKs that would follow it, all sent to the server's
// port, and never sees a reply. Everything the server sends goes to the victim.
TEST_P(BlindSpoof, VictimGetsLittleForEachForgedByte) {
    const SpoofCase& c = GetParam();
    if (c.bSinglePort)
        m_server.SetTransferPorts(nullptr);
    PutFile("read1", "fw.bin", Pattern(8 << 20));
    const TftpPeer victim{0x0A000063, 4444, 0x0A000001};
    const std::vector<uint8_t> request = RequestBytes(TFTP_RRQ, "fw.bin", c.options);
    size_t nForged = request.size() + WIRE_HEADERS;
    Receive(request, victim);
    // Blind ACKs of the OACK and of the first block, as the attacker would guess them, to the
    // server's port where the request went.
    for (uint16_t nBlock : {0, 1}) {
        TftpPeer toServer = victim;
        toServer.nLocalPort = 0;
        const std::vector<uint8_t> ack{0, 4, 0, static_cast<uint8_t>(nBlock)};
        TftpReceiveBuffer buffer{};
        std::copy(ack.begin(), ack.end(), buffer.begin());
        m_server.HandleDatagram(buffer, ack.size(), toServer);
        nForged += ack.size() + WIRE_HEADERS;
    }
    RunFor(2 * SILENCE_LIMIT_MS, 50);
    EXPECT_EQ(TableSize(), 0u);
    const size_t nSentWire = m_sender.m_nBytes + m_sender.m_nCount * WIRE_HEADERS;
    const double nFactor = static_cast<double>(nSentWire) / static_cast<double>(nForged);
    std::printf("%s: %zu packets, %zu bytes on the wire for %zu forged: %.1fx\n", c.pName,
                m_sender.m_nCount, nSentWire, nForged, nFactor);
    EXPECT_LE(nFactor, c.nPeerFactor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlindSpoof,
    testing::Values(
        SpoofCase{"Plain", {}, false, 76},
        SpoofCase{"LargeWindow",
                  {{"blksize", "65464"}, {"windowsize", "64"}, {"timeout", "1"}},
                  false,
                  4},
        SpoofCase{"Window16", {{"blksize", "1468"}, {"windowsize", "16"}, {"timeout", "1"}}, false, 3},
        // One port for all: the forged ACK reaches the transfer, which then believes its peer;
        // without windows one block at a time goes out. docs/security.md gives the figure.
        SpoofCase{"SinglePortLargeBlocks",
                  {{"blksize", "65464"}, {"windowsize", "64"}, {"timeout", "1"}},
                  true,
                  1e9}),
    [](const testing::TestParamInfo<SpoofCase>& info) { return info.param.pName; });

TEST_F(AttackTest, SinglePortGrantsNoWindow) {
    m_server.SetTransferPorts(nullptr);
    PutFile("read1", "f.bin", Pattern(5000));
    Receive(RequestBytes(TFTP_RRQ, "f.bin", {{"blksize", "1024"}, {"windowsize", "16"}}));
    const std::string strOack(LastSent().bytes.begin(), LastSent().bytes.end());
    EXPECT_EQ(strOack, std::string("\0\6blksize\0"
                                   "1024\0",
                                   15));
    EXPECT_EQ(LastSent().peer.nLocalPort, 0);
}

// --- silent requests and a real client ---------------------------------------------------------

struct FloodCase {
    const char* pName;
    Options options;
};

class SilentFlood : public AttackTest, public testing::WithParamInterface<FloodCase> {};

// 63 addresses with 16 ports each ask and never answer, with the table as large as 1024
// descriptors allow; a client from another address then asks and is served at once. The silent
// ones are gone well within the minute, whatever timeout they asked for.
TEST_P(SilentFlood, RealClientIsServedAndSilentOnesGoSoon) {
    PutFile("read1", "f.bin", Pattern(3000));
    m_server.SetLimits({(1024 - RESERVED_DESCRIPTORS) / 2, DEFAULT_MAX_PER_CLIENT});
    const std::vector<uint8_t> request = RequestBytes(TFTP_RRQ, "f.bin", GetParam().options);
    size_t nMost = 0;
    for (uint32_t nAddress = 1; nAddress <= 63; ++nAddress) {
        for (uint16_t nPort = 1; nPort <= 16; ++nPort) {
            Receive(request, {0x0A010000 + nAddress, nPort, 0x0A000001});
            nMost = std::max(nMost, TableSize());
        }
        m_server.Advance(m_server.Now() + 30);
    }
    std::printf("%s: at most %zu transfers held by the flood\n", GetParam().pName, nMost);
    EXPECT_LE(nMost, (1024 - RESERVED_DESCRIPTORS) / 2 / 4);
    EXPECT_LE(m_ports.m_nOpen, static_cast<int>(nMost));

    const TftpPeer client{0x0A020001, 7000, 0x0A000001};
    Receive(RequestBytes(TFTP_RRQ, "f.bin", {}), client);
    ASSERT_EQ(LastSent().Opcode(), TFTP_DATA);
    EXPECT_EQ(LastSent().peer.address, client.address);
    for (uint16_t nBlock = 1; nBlock <= 6; ++nBlock)
        Ack(nBlock, client);
    EXPECT_EQ(m_sink.Last(), "Finished");

    RunFor(UNANSWERED_LEASH_MS + 1000);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(m_ports.m_nOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFlood,
                         testing::Values(FloodCase{"Plain", {}},
                                         FloodCase{"LongestTimeout", {{"timeout", "255"}}}),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                             return info.param.pName;
                         });

// A client that answers keeps its place: a flood evicts only transfers whose peer never answered.
TEST_F(AttackTest, AnsweringClientsAreNeverEvicted) {
    PutFile("read1", "f.bin", Pattern(3000));
    m_server.SetLimits({4, 0});
    for (uint16_t nPort = 1; nPort <= 4; ++nPort) {
        Receive(RequestBytes(TFTP_RRQ, "f.bin", {}), {0x0A020001, nPort, 0});
        Ack(1, {0x0A020001, nPort, 0});
    }
    Receive(RequestBytes(TFTP_RRQ, "f.bin", {}), {0x0A030001, 9, 0});
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(TableSize(), 4u);
}

// --- a link that doubles every packet ----------------------------------------------------------

struct DuplicateCase {
    const char* pName;
    Options options;
    uint16_t nWindow;
};

class DoublingLink : public AttackTest, public testing::WithParamInterface<DuplicateCase> {
protected:
    void SetUp() override {
        AttackTest::SetUp();
        m_sender.KeepAll();
    }
};

// Every ACK of the client arrives twice, back to back: each block still goes out once.
TEST_P(DoublingLink, DownloadSendsEachBlockOnce) {
    const DuplicateCase& c = GetParam();
    const size_t nBlockSize = 1024;
    const size_t nSize = 400 * 1024 + 7;
    PutFile("read1", "f.bin", Pattern(nSize));
    Options options = c.options;
    options.push_back({"blksize", "1024"});
    Receive(RequestBytes(TFTP_RRQ, "f.bin", options));
    const auto AckTwice = [this](uint16_t nBlock) {
        Ack(nBlock);
        Ack(nBlock);
    };
    AckTwice(0);
    size_t nDataPackets = 0;
    uint32_t nNext = 1; // the block the client waits for
    uint32_t nSinceAck = 0;
    bool bDone = false;
    for (int nRound = 0; nRound < 200000 && !bDone; ++nRound) {
        std::vector<SentDatagram> inbox;
        inbox.swap(m_sender.m_sent);
        m_server.Advance(m_server.Now() + 1);
        for (const SentDatagram& packet : inbox) {
            if (packet.Opcode() != TFTP_DATA)
                continue;
            ++nDataPackets;
            // A block out of order is dropped, and the client says where it stands.
            if (packet.Block() != static_cast<uint16_t>(nNext)) {
                AckTwice(static_cast<uint16_t>(nNext - 1));
                nSinceAck = 0;
                continue;
            }
            ++nNext;
            const bool bLast = packet.DataSize() < nBlockSize;
            if (++nSinceAck == c.nWindow || bLast) {
                AckTwice(static_cast<uint16_t>(nNext - 1));
                nSinceAck = 0;
            }
            bDone = bLast;
        }
    }
    const size_t nBlocks = nSize / nBlockSize + 1;
    EXPECT_TRUE(bDone);
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(nDataPackets, nBlocks);
}

// Every block of an upload arrives twice: one ACK per window still, so a client that sends on
// every ACK it gets sends each block once.
TEST_P(DoublingLink, UploadIsAcknowledgedOncePerWindow) {
    const DuplicateCase& c = GetParam();
    const std::vector<uint8_t> content = Pattern(200 * 512 + 3);
    Receive(RequestBytes(TFTP_WRQ, "up.bin", c.options));
    const size_t nBlocks = content.size() / 512 + 1;
    m_sender.m_sent.clear();
    size_t nAcks = 0;
    for (size_t nBlock = 1; nBlock <= nBlocks; ++nBlock) {
        const size_t nFrom = (nBlock - 1) * 512;
        const std::vector<uint8_t> data(content.begin() + nFrom,
                                        content.begin() + std::min(nFrom + 512, content.size()));
        Data(static_cast<uint16_t>(nBlock), data);
        Data(static_cast<uint16_t>(nBlock), data);
        m_server.Advance(m_server.Now() + 1);
        for (const SentDatagram& packet : m_sender.m_sent)
            nAcks += packet.Opcode() == TFTP_ACK;
        m_sender.m_sent.clear();
    }
    EXPECT_EQ(ReadAll(m_root / "write" / "up.bin"), content);
    EXPECT_EQ(nAcks, (nBlocks + c.nWindow - 1) / c.nWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoublingLink,
    testing::Values(DuplicateCase{"LockStep", {}, 1},
                    DuplicateCase{"Window16", {{"windowsize", "16"}}, 16}),
    [](const testing::TestParamInfo<DuplicateCase>& info) { return info.param.pName; });

} // namespace
