// Option negotiation and windows, with the fake sender and ticks by hand: what the OACK says for
// each request, malformed option lists, windows both ways with a block lost inside, resends from
// the first unacknowledged block and the resend limit per window.

#include "EngineFixture.h"
#include "RetryClock.h"

#include <numeric>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Builds an RRQ or WRQ: opcode as a big-endian 16-bit value whose high byte is always 0, then the
// file name, a zero, the mode "octet" and a zero, then strAfterMode appended raw. Because the tail
// is not checked, callers can append well-formed options, malformed lists or nothing at all.
std::vector<uint8_t> RequestBytes(uint16_t nOpcode, const std::string& strName,
                                  const std::string& strAfterMode) {
    std::vector<uint8_t> datagram{0, static_cast<uint8_t>(nOpcode)};
    // The length of 7 keeps both embedded zeros; a plain literal would stop at the first "\0" and
    // the name would have no terminator or mode.
    const std::string strRest = strName + std::string("\0octet\0", 7) + strAfterMode;
    datagram.insert(datagram.end(), strRest.begin(), strRest.end());
    return datagram;
}

// Writes each pair as name, zero, value, zero, in the order given and with duplicates kept, so
// tests can send repeated or odd options exactly as listed; an empty list gives an empty string,
// which makes a request with no options.
std::string OptionBytes(const Options& options) {
    std::string strBytes;
    for (const auto& [strName, strValue] : options)
        strBytes += strName + '\0' + strValue + '\0';
    return strBytes;
}

// The expected OACK is opcode 6 followed by the options in OptionBytes form. Tests compare it byte
// for byte, so both the order and the spelling of names in the server's answer matter.
std::vector<uint8_t> OackBytes(const Options& options) {
    std::vector<uint8_t> packet{0, 6};
    const std::string strBytes = OptionBytes(options);
    packet.insert(packet.end(), strBytes.begin(), strBytes.end());
    return packet;
}

// Fixture with negotiation switched on and a path limit that never lowers the block size, so each
// test sees only the option rules unless it replaces one of them.
class OptionsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_server.SetNegotiateOptions(true);
        // The limit ignores both arguments, so blksize is capped only by TFTP_MAX_BLOCK_OPTION
        // unless a test installs its own lambda, as BlockSizeIsCappedToWhatThePathCarries does.
        m_server.SetPathLimit([](const NetAddress&, uint32_t) { return TFTP_MAX_BLOCK_OPTION; });
    }

    void Ask(uint16_t nOpcode, const std::string& strName, const Options& options,
             const TftpPeer& from = PEER) {
        Receive(RequestBytes(nOpcode, strName, OptionBytes(options)), from);
    }

    // Any datagram up to the longest DATA of a negotiated block size.
    void ReceiveLong(const std::vector<uint8_t>& datagram) {
        // The datagram is copied to the start of a long receive buffer, and its true length is
        // passed separately, so DATA of a large negotiated block can be fed in the same way the
        // server receives it.
        auto pBuffer = std::make_unique<TftpLongReceiveBuffer>();
        std::copy(datagram.begin(), datagram.end(), pBuffer->begin());
        m_server.HandleDatagram(*pBuffer, datagram.size(), Addressed(datagram, PEER));
    }

    // Collects the 16-bit block field of every datagram sent from index nFrom on. It serves for
    // DATA blocks in downloads and for the acknowledged numbers of ACKs in uploads.
    std::vector<uint16_t> SentBlocks(size_t nFrom = 0) const {
        std::vector<uint16_t> blocks;
        for (size_t i = nFrom; i < m_sender.m_sent.size(); ++i)
            blocks.push_back(m_sender.m_sent[i].Block());
        return blocks;
    }

    // Calls the server's timer handler nTicks times in a row; the fixture's clock is not moved
    // here.
    void Tick(int nTicks) {
        for (int i = 0; i < nTicks; ++i)
            m_server.OnTimerTick();
    }
};

// --- what a request gets --------------------------------------------------------------------

struct NegotiationCase {
    const char* pName;
    uint16_t nOpcode;
    Options asked;
    // Compared whole against the OACK, so the expected order and spelling must match exactly.
    Options answered; // empty: no OACK, the plain first answer
    // 0 is used to check that tsize is left out for an empty file.
    size_t nFileSize = 3000;
};

class Negotiation : public OptionsTest, public testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, OackCarriesWhatTheServerAccepts) {
    const NegotiationCase& c = GetParam();
    PutFile("read1", "f.bin", Pattern(c.nFileSize));
    Ask(c.nOpcode, "f.bin", c.asked);
    // Every case gets exactly one datagram back: either an OACK or the plain first answer.
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    if (c.answered.empty()) {
        // With no OACK, an RRQ starts straight with DATA block 1 and a WRQ with ACK 0.
        EXPECT_EQ(LastSent().Opcode(), c.nOpcode == TFTP_RRQ ? TFTP_DATA : TFTP_ACK);
        // 516 is the 4-byte header plus 512 bytes, which is full because each file holds 3000
        // bytes; the ACK is only its 4 header bytes.
        EXPECT_EQ(LastSent().bytes.size(), c.nOpcode == TFTP_RRQ ? 516u : 4u);
    } else {
        EXPECT_EQ(LastSent().bytes, OackBytes(c.answered));
    }
    // Whether options were accepted or not, the request opens exactly one transfer.
    EXPECT_EQ(TableSize(), 1u);
}

// Worked cases: blksize 7 is dropped while 8 is kept; 70000 is lowered to 65464; timeouts 0 and
// 256 are dropped while the blksize beside them stays; windowsize 1000 becomes 64; a tsize of 0 is
// answered with the file's 3000; and only the first of two blksize options counts.
INSTANTIATE_TEST_SUITE_P(
    Table, Negotiation,
    testing::Values(
        NegotiationCase{
            "AllFourInTheOrderAsked",
            TFTP_RRQ,
            {{"tsize", "0"}, {"blksize", "1468"}, {"timeout", "5"}, {"windowsize", "16"}},
            {{"tsize", "3000"}, {"blksize", "1468"}, {"timeout", "5"}, {"windowsize", "16"}}},
        NegotiationCase{
            "WriteTsizeIsEchoed", TFTP_WRQ, {{"tsize", "123456"}}, {{"tsize", "123456"}}},
        NegotiationCase{"EmptyFileLeavesTsizeOut",
                        TFTP_RRQ,
                        {{"tsize", "0"}, {"blksize", "1468"}},
                        {{"blksize", "1468"}},
                        0},
        NegotiationCase{"BlockSizeBelowEightIsIgnored", TFTP_RRQ, {{"blksize", "7"}}, {}},
        NegotiationCase{"SmallestBlockSize", TFTP_RRQ, {{"blksize", "8"}}, {{"blksize", "8"}}},
        NegotiationCase{"BlockSizeOverTheLimitIsLowered",
                        TFTP_RRQ,
                        {{"blksize", "70000"}},
                        {{"blksize", "65464"}}},
        NegotiationCase{"TimeoutOutOfRangeIsIgnored",
                        TFTP_RRQ,
                        {{"timeout", "0"}, {"timeout", "256"}, {"blksize", "1024"}},
                        {{"blksize", "1024"}}},
        NegotiationCase{"WindowOfZeroIsIgnored", TFTP_RRQ, {{"windowsize", "0"}}, {}},
        NegotiationCase{
            "LargeWindowIsLowered", TFTP_WRQ, {{"windowsize", "1000"}}, {{"windowsize", "64"}}},
        NegotiationCase{"UnknownOptionsAreLeftOut",
                        TFTP_RRQ,
                        {{"multicast", ""}, {"utimeout", "5000"}, {"windowsize", "4"}},
                        {{"windowsize", "4"}}},
        NegotiationCase{"NamesAreCaseBlindAndEchoedAsSpelt",
                        TFTP_RRQ,
                        {{"BlkSize", "1024"}, {"TSIZE", "0"}},
                        {{"BlkSize", "1024"}, {"TSIZE", "3000"}}},
        NegotiationCase{"ValuesThatAreNotNumbersAreIgnored",
                        TFTP_RRQ,
                        {{"blksize", "+1024"}, {"tsize", ""}, {"timeout", "5s"}},
                        {}},
        NegotiationCase{"RepeatedOptionCountsOnce",
                        TFTP_RRQ,
                        {{"blksize", "1024"}, {"blksize", "2048"}},
                        {{"blksize", "1024"}}}),
    [](const testing::TestParamInfo<NegotiationCase>& info) { return info.param.pName; });

// With negotiation off, every request is answered as though it asked for nothing. Three peers are
// used so that each request opens its own transfer.
TEST_F(OptionsTest, SwitchedOffOptionsAreIgnoredAsBefore) {
    m_server.SetNegotiateOptions(false);
    PutFile("read1", "f.bin", Pattern(3000));
    Ask(TFTP_RRQ, "f.bin", {{"blksize", "1468"}, {"tsize", "0"}, {"windowsize", "16"}});
    Ask(TFTP_WRQ, "up.bin", {{"blksize", "1468"}}, OTHER_PEER);
    // A name with no value would be refused as malformed with negotiation on; here it still gets
    // DATA.
    Receive(RequestBytes(TFTP_RRQ, "f.bin", std::string("blksize\0", 8)), {0x7F000001, 40002});
    ASSERT_EQ(m_sender.m_sent.size(), 3u);
    EXPECT_EQ(m_sender.m_sent[0].bytes.size(), 516u);
    // The upload is answered with a plain ACK of block 0 and no OACK.
    EXPECT_EQ(m_sender.m_sent[1].bytes, (std::vector<uint8_t>{0, 4, 0, 0}));
    EXPECT_EQ(m_sender.m_sent[2].bytes.size(), 516u);
}

TEST_F(OptionsTest, BlockSizeIsCappedToWhatThePathCarries) {
    // Only requests that arrive on the address the lambda singles out are limited to 1468; any
    // other local address allows up to 65464.
    m_server.SetPathLimit([](const NetAddress& local, uint32_t) {
        return local == NetAddress(0x0A000001u) ? 1468u : 65464u;
    });
    PutFile("read1", "f.bin", Pattern(3000));
    // The third TftpPeer field is the local address the request came in on, so this 9000 is
    // lowered to 1468, while the same request from PEER keeps 9000 because it is under 65464.
    Ask(TFTP_RRQ, "f.bin", {{"blksize", "9000"}}, TftpPeer{0x0A000002, 40000, 0x0A000001});
    Ask(TFTP_RRQ, "f.bin", {{"blksize", "9000"}});
    ASSERT_EQ(m_sender.m_sent.size(), 2u);
    EXPECT_EQ(m_sender.m_sent[0].bytes, OackBytes({{"blksize", "1468"}}));
    EXPECT_EQ(m_sender.m_sent[1].bytes, OackBytes({{"blksize", "9000"}}));
}

// --- malformed option lists -----------------------------------------------------------------

struct MalformedCase {
    const char* pName;
    // Raw bytes placed after "octet\0", so lists can be cut short or have a field without its
    // zero.
    std::string afterMode;
    bool bRefused;
};

class MalformedList : public OptionsTest, public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedList, IsAnsweredWithErrorEight) {
    const MalformedCase& c = GetParam();
    PutFile("read1", "f.bin", Pattern(3000));
    Receive(RequestBytes(TFTP_RRQ, "f.bin", c.afterMode));
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    if (c.bRefused) {
        // An explicit length of 26 keeps the embedded zeros: opcode 5, error code 8, the
        // 21-character message and its terminating zero.
        const std::string strError("\0\5\0\10Malformed option list\0", 26);
        EXPECT_EQ(LastSent().bytes, std::vector<uint8_t>(strError.begin(), strError.end()));
        // A refused request leaves no transfer behind, and the log names both the file and the
        // peer.
        EXPECT_EQ(TableSize(), 0u);
        EXPECT_EQ(m_sink.Last(), "Malformed options in the request for f.bin from 127.0.0.1:40000");
    } else {
        EXPECT_NE(LastSent().Opcode(), TFTP_ERROR);
        EXPECT_EQ(TableSize(), 1u);
    }
}

// Literals are split wherever "\0" is followed by a digit, because otherwise "\01468" would be
// read as a longer octal escape. Zero padding after a complete list, or padding alone, is accepted
// rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedList,
    testing::Values(MalformedCase{"NameWithoutValue", std::string("blksize\0", 8), true},
                    MalformedCase{"ValueWithoutZero",
                                  std::string("blksize\0"
                                              "1468",
                                              12),
                                  true},
                    MalformedCase{"NameWithoutZero", "blksize", true},
                    MalformedCase{"EmptyName",
                                  std::string("\0"
                                              "1468\0",
                                              6),
                                  true},
                    MalformedCase{"SecondNameWithoutValue",
                                  std::string("blksize\0"
                                              "1468\0tsize\0",
                                              19),
                                  true},
                    MalformedCase{"ZeroPaddingAfterTheOptions",
                                  std::string("blksize\0"
                                              "1468\0\0\0\0",
                                              16),
                                  false},
                    MalformedCase{"OnlyPadding", std::string("\0\0\0\0", 4), false},
                    MalformedCase{"ModeWithoutZero", "", false}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.pName; });

// --- downloads in windows -------------------------------------------------------------------

struct DownloadCase {
    const char* pName;
    size_t nSize;
    uint32_t nBlockSize;
    uint32_t nWindow;
};

class WindowedDownload : public OptionsTest, public testing::WithParamInterface<DownloadCase> {};

// The client acknowledges the last block of each window; what arrives must be the file.
TEST_P(WindowedDownload, ArrivesWhole) {
    const DownloadCase& c = GetParam();
    const std::vector<uint8_t> content = Pattern(c.nSize, 3);
    PutFile("read1", "f.bin", content);
    Ask(TFTP_RRQ, "f.bin",
        {{"blksize", std::to_string(c.nBlockSize)}, {"windowsize", std::to_string(c.nWindow)}});
    // The OACK (opcode 6) has to come first; otherwise the DATA checks in the loop fail on it.
    ASSERT_EQ(LastSent().Opcode(), 6);
    std::vector<uint8_t> received;
    // Held as uint16_t so it wraps just as block numbers do: in PastBlock65535, 560003 bytes in
    // 8-byte blocks make 70001 blocks, and the number after 65535 is 0.
    uint16_t nExpected = 1;
    bool bEnded = false;
    m_sender.Clear();
    Ack(0);
    // The round limit ends a server that never sends a short block, instead of letting the loop
    // run forever.
    for (int nWindows = 0; !bEnded && nWindows < 100000; ++nWindows) {
        ASSERT_FALSE(m_sender.m_sent.empty());
        for (const SentDatagram& sent : m_sender.m_sent) {
            ASSERT_EQ(sent.Opcode(), TFTP_DATA);
            ASSERT_EQ(sent.Block(), nExpected);
            ASSERT_LE(sent.DataSize(), c.nBlockSize);
            // Everything after the 4-byte header is file content.
            received.insert(received.end(), sent.bytes.begin() + 4, sent.bytes.end());
            ++nExpected;
            // Set again by each block, so it reflects the last block of the round. A file that is
            // an exact multiple ends with an empty block: 1468 bytes at 1468 gives a full block 1
            // and an empty block 2.
            bEnded = sent.DataSize() < c.nBlockSize;
        }
        ASSERT_LE(m_sender.m_sent.size(), c.nWindow);
        const uint16_t nLast = LastSent().Block();
        m_sender.Clear();
        Ack(nLast);
    }
    // The ACK of the final block must draw no more DATA, and it must close the transfer.
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_TRUE(received == content);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(m_sink.Last(), "Finished");
}

// ExactWindows has 32 full blocks, so the third window holds only the empty block 33;
// ShortLastWindow's second window is blocks 17 to 21, with block 21 carrying 5 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowedDownload,
                         testing::Values(DownloadCase{"Empty", 0, 1468, 16},
                                         DownloadCase{"OneExactBlock", 1468, 1468, 16},
                                         DownloadCase{"ExactWindows", 1468 * 32, 1468, 16},
                                         DownloadCase{"ShortLastWindow", 1468 * 20 + 5, 1468, 16},
                                         DownloadCase{"LargestBlocks", 65464 * 3 + 1, 65464, 2},
                                         DownloadCase{"TinyBlocks", 100, 8, 64},
                                         // Block numbers wrap past 65535 within a window.
                                         DownloadCase{"PastBlock65535", 70000 * 8 + 3, 8, 7}),
                         [](const testing::TestParamInfo<DownloadCase>& info) {
                             return info.param.pName;
                         });

TEST_F(OptionsTest, WindowGoesOnFromTheLastBlockTheClientHolds) {
    // No blksize is asked, so blocks are 512 bytes: ten full blocks and an eleventh of 100 bytes.
    PutFile("read1", "f.bin", Pattern(10 * 512 + 100));
    Ask(TFTP_RRQ, "f.bin", {{"windowsize", "4"}});
    EXPECT_EQ(LastSent().bytes, OackBytes({{"windowsize", "4"}}));
    // Each step moves the server clock forward by nWaitMs, clears the record, sends one ACK and
    // compares the blocks it draws out; the wait before the fifth step stays just under
    // RESEND_FLOOR_MS.
    const struct {
        const char* pWhat;
        Millis nWaitMs; // before the ACK comes
        uint16_t nAck;
        std::vector<uint16_t> blocks;
    } steps[] = {
        {"the OACK acknowledged", 0, 0, {1, 2, 3, 4}},
        {"a whole window", 0, 4, {5, 6, 7, 8}},
        {"block 7 lost: the client holds 6", 0, 6, {7, 8, 9, 10}},
        {"a copy of that ACK right after the window is no news", 0, 6, {}},
        {"block 7 lost again: the client says so after a while", RESEND_FLOOR_MS - 2, 6, {7}},
        {"but only once a timeout", 0, 6, {}},
        {"an ACK from before the window", 0, 3, {}},
        {"an ACK beyond what was sent", 0, 12, {}},
        {"the window", 0, 10, {11}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pWhat);
        m_server.Advance(m_server.Now() + step.nWaitMs);
        m_sender.Clear();
        Ack(step.nAck);
        EXPECT_EQ(SentBlocks(), step.blocks);
    }
    // Block 11 carries the 100 bytes left over after ten full blocks.
    EXPECT_EQ(LastSent().DataSize(), 100u);
    m_sender.Clear();
    Ack(11);
    // Acknowledging the short last block ends the transfer without sending anything more.
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(OptionsTest, LockStepWithOptionsIgnoresRepeatedAcks) {
    // Answering a repeated ACK in lock step would send every later block twice.
    PutFile("read1", "f.bin", Pattern(3000));
    // Only blksize is asked, so no window is negotiated and each ACK answers one block.
    Ask(TFTP_RRQ, "f.bin", {{"blksize", "1000"}});
    Ack(0);
    Ack(1);
    m_sender.Clear();
    // Both ACK 1 and the older ACK 0 repeat what the server has already seen, so neither sends
    // anything.
    Ack(1);
    Ack(0);
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(m_sink.Last(), "Repeat ACK for 0");
}

// --- resends --------------------------------------------------------------------------------

struct TimerCase {
    const char* pName;
    Options asked;
    // The largest gap the silent phase may show between two sends.
    Millis nTimeoutMs; // the longest wait between two resends
};

class WindowTimer : public OptionsTest, public testing::WithParamInterface<TimerCase> {};

// The window is sent again from its first block at each timeout, up to the resend limit in a row;
// progress starts the count again.
// A window is sent again from its first unacknowledged block on the server's clock, never later
// than the timeout the client asked for, and given up a minute after the client's last ACK.
TEST_P(WindowTimer, ResendsTheWindowFromItsFirstUnacknowledgedBlock) {
    const TimerCase& c = GetParam();
    PutFile("read1", "f.bin", Pattern(20 * 512));
    Ask(TFTP_RRQ, "f.bin", c.asked);
    // The OACK itself is sent again while the client has not acknowledged it.
    m_sender.Clear();
    // Two ticks with no ACK yield exactly one datagram, and it is the OACK again.
    Tick(2);
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().Opcode(), 6);
    Ack(0);
    // ACK 0 draws blocks 1 to 4 and ACK 4 draws 5 to 8; both are cleared, so only what the tick
    // sends gets checked.
    Ack(4);
    m_sender.Clear();
    Tick(1);
    // A single tick resends the whole unacknowledged window.
    EXPECT_EQ(SentBlocks(), (std::vector<uint16_t>{5, 6, 7, 8}));
    Ack(6); // the client is still there, and holds two more blocks
    m_sender.Clear();
    Tick(1);
    // After ACK 6, the resend starts at 7 and fills a window of four, up to block 10.
    EXPECT_EQ(SentBlocks(), (std::vector<uint16_t>{7, 8, 9, 10}));
    // From now on silence: resends never further apart than asked.
    const Millis nCeiling = c.nTimeoutMs;
    Millis nLast = m_server.Now();
    Millis nLongest = 0;
    const Millis nSilentFrom = m_server.Now();
    // Moves the clock 10 ms at a time until the transfer is dropped, bounded at twice the silence
    // limit.
    while (TableSize() > 0 && m_server.Now() < nSilentFrom + 2 * SILENCE_LIMIT_MS) {
        // m_nCount is read instead of m_sent, and any change in it marks a send that ends a gap.
        const size_t nSent = m_sender.m_nCount;
        m_server.Advance(m_server.Now() + 10);
        if (m_sender.m_nCount != nSent) {
            nLongest = std::max(nLongest, m_server.Now() - nLast);
            nLast = m_server.Now();
        }
    }
    EXPECT_LE(nLongest, nCeiling);
    EXPECT_EQ(TableSize(), 0u);
    // The transfer is given up while still stuck at block 7, the first block the client never
    // acknowledged.
    EXPECT_EQ(m_sink.Last(), "ReSent Block 7 fail");
    // Giving up may come at most one resend gap after the silence limit.
    EXPECT_LE(m_server.Now() - nSilentFrom, SILENCE_LIMIT_MS + nCeiling);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, WindowTimer,
    // Without a timeout of the client's the gaps grow past 3 s after a long silence, so that a
    // client with a timer of its own gets a pause to ask in.
    testing::Values(TimerCase{"ServerTimer", {{"windowsize", "4"}}, PAUSE_CEILING_MS},
                    TimerCase{"OneSecond", {{"windowsize", "4"}, {"timeout", "1"}}, 1000},
                    TimerCase{"Longest", {{"windowsize", "4"}, {"timeout", "255"}},
                              RESEND_CEILING_MS}),
    [](const testing::TestParamInfo<TimerCase>& info) { return info.param.pName; });

TEST_F(OptionsTest, RepeatedRequestGetsTheOackAgain) {
    PutFile("read1", "f.bin", Pattern(3000));
    const Options asked{{"blksize", "1024"}, {"tsize", "0"}};
    Ask(TFTP_RRQ, "f.bin", asked);
    // The copy comes 500 ms later from the same peer.
    m_server.Advance(m_server.Now() + 500);
    Ask(TFTP_RRQ, "f.bin", asked);
    ASSERT_EQ(m_sender.m_sent.size(), 2u);
    // The second answer repeats the OACK with tsize filled in as 3000, and the table still holds
    // one transfer, not two.
    EXPECT_EQ(m_sender.m_sent[1].bytes, OackBytes({{"blksize", "1024"}, {"tsize", "3000"}}));
    EXPECT_EQ(TableSize(), 1u);
}

// Boot firmware asks for the size alone before each download: an ending of its own, not an error.
TEST_F(OptionsTest, SizeProbeEndsAsItsOwnOutcome) {
    // The observer records each ending's outcome, together with the folder named at the start.
    struct Ends : ITransferObserver {
        void OnTransferStarted(const TransferInfo& info) override {
            strFolder = std::string(info.strFolder);
        }
        void OnTransferProgress(const TransferInfo&) override {}
        void OnTransferEnded(const TransferInfo&, TransferOutcome outcome, TransferFailure,
                             std::string_view) override {
            outcomes.push_back(outcome);
        }
        void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
        std::vector<TransferOutcome> outcomes;
        std::string strFolder;
    } ends;
    m_server.SetObserver(&ends);
    PutFile("read1", "pxe.0", Pattern(3000));
    const struct {
        Options asked;
        uint16_t nError;
        TransferOutcome outcome;
    } cases[] = {
        {{{"tsize", "0"}}, TFTP_ERR_OPTION, TransferOutcome::SizeProbe},
        {{{"tsize", "0"}, {"blksize", "1024"}}, TFTP_ERR_OPTION, TransferOutcome::SizeProbe},
        {{{"blksize", "1024"}}, TFTP_ERR_OPTION, TransferOutcome::PeerError},
        {{{"tsize", "0"}}, 0, TransferOutcome::PeerError},
    };
    for (const auto& c : cases) {
        Ask(TFTP_RRQ, "pxe.0", c.asked);
        // The peer's ERROR datagram carries code c.nError and the message "no"; it ends the
        // transfer the Ask before it opened.
        Receive({0, 5, 0, static_cast<uint8_t>(c.nError), 'n', 'o', 0});
    }
    EXPECT_EQ(ends.outcomes, (std::vector<TransferOutcome>{
                                 TransferOutcome::SizeProbe, TransferOutcome::SizeProbe,
                                 TransferOutcome::PeerError, TransferOutcome::PeerError}));
    EXPECT_EQ(ends.strFolder, (m_root / "read1").string());
    // After the first block has been acknowledged, an ERROR 8 is an error again.
    Ask(TFTP_RRQ, "pxe.0", {{"tsize", "0"}});
    // Block 1 has already gone out once ACK 0 arrives, so the probe rule no longer applies.
    Ack(0);
    Receive({0, 5, 0, TFTP_ERR_OPTION, 0});
    EXPECT_EQ(ends.outcomes.back(), TransferOutcome::PeerError);
    // Neither kind of ending may raise a message box.
    EXPECT_TRUE(m_sink.m_boxes.empty());
}

TEST_F(OptionsTest, AnUploadsAnnouncedSizeIsKnownWhileItRuns) {
    struct Sizes : ITransferObserver {
        void OnTransferStarted(const TransferInfo& info) override { Add(info); }
        void OnTransferProgress(const TransferInfo& info) override { Add(info); }
        void OnTransferEnded(const TransferInfo& info, TransferOutcome, TransferFailure,
                             std::string_view) override {
            Add(info);
        }
        void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
        void Add(const TransferInfo& info) {
            // Records "size/bytes" when the size is known and "?/bytes" when it is not, one entry
            // per observer call.
            seen.push_back(info.bSizeKnown
                               ? std::to_string(info.nSize) + "/" + std::to_string(info.nBytes)
                               : "?/" + std::to_string(info.nBytes));
        }
        std::vector<std::string> seen;
    } sizes;
    m_server.SetObserver(&sizes);
    Ask(TFTP_WRQ, "up.bin", {{"tsize", "700"}});
    Data(1, Pattern(512));
    Tick(1);
    Data(2, Pattern(188));
    // Three entries mean one start, one progress report and one end, and all of them know the
    // announced 700 bytes: 512 after block 1, 700 after block 2's 188.
    EXPECT_EQ(sizes.seen, (std::vector<std::string>{"700/0", "700/512", "700/700"}));
}

// --- uploads in windows ---------------------------------------------------------------------

TEST_F(OptionsTest, UploadIsAcknowledgedPerWindowAndAtAGap) {
    Ask(TFTP_WRQ, "up.bin", {{"blksize", "1400"}, {"windowsize", "4"}});
    EXPECT_EQ(LastSent().bytes, OackBytes({{"blksize", "1400"}, {"windowsize", "4"}}));
    // 13 full blocks of 1400 and an eleventh-byte tail make 14 blocks, with block 14 holding 11
    // bytes.
    const std::vector<uint8_t> content = Pattern(1400 * 13 + 11, 5);
    // Block n carries bytes (n-1)*1400 up to 1400 more or the end of the content, behind opcode 3
    // and n in big-endian order.
    const auto Block = [&](uint16_t n) {
        const size_t nFrom = (n - 1) * size_t{1400};
        const size_t nTo = std::min(content.size(), nFrom + 1400);
        std::vector<uint8_t> datagram{0, 3, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        datagram.insert(datagram.end(), content.begin() + nFrom, content.begin() + nTo);
        return datagram;
    };
    // Each step clears the record, moves the clock, feeds the listed blocks and compares the ACKs
    // they draw. With block 7 missing, blocks 8 and 9 get no ACK of their own; only 6 is reported,
    // once.
    const struct {
        const char* pWhat;
        Millis nWaitMs; // before the blocks come: a client's own timer
        std::vector<uint16_t> blocks;
        std::vector<uint16_t> acks;
    } steps[] = {
        {"a window", 0, {1, 2, 3, 4}, {4}},
        {"block 7 lost: one ACK for the gap", 0, {5, 6, 8, 9}, {6}},
        {"the window after the gap", 0, {7, 8, 9, 10}, {10}},
        {"a copy of the window's last block at once: no news", 0, {10}, {}},
        {"that ACK was lost: the client sends its window again", 25, {7, 8, 9, 10}, {10}},
        {"the last window", 0, {11, 12, 13, 14}, {14}},
        {"its ACK was lost", 1000, {14}, {14}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pWhat);
        // Once, whether the server's clock or the client's repeat comes first.
        m_sender.Clear();
        m_server.Advance(m_server.Now() + step.nWaitMs);
        for (uint16_t n : step.blocks)
            ReceiveLong(Block(n));
        EXPECT_EQ(SentBlocks(), step.acks);
    }
    // After every loss and repeat, the stored file must equal the content exactly.
    EXPECT_TRUE(ReadAll(m_root / "write/up.bin") == content);
}

TEST_F(OptionsTest, OnlyDataOfANegotiatedUploadMayPassTheUsualLimit) {
    Ask(TFTP_WRQ, "big.bin", {{"blksize", "1468"}});
    // This second upload comes from another peer and asks for no options, so its blocks stay at
    // the usual size.
    Ask(TFTP_WRQ, "plain.bin", {}, OTHER_PEER);
    PutFile("read1", "f.bin", Pattern(3000));
    std::vector<uint8_t> block(4 + 1468, 0x5A);
    std::fill_n(block.begin(), 4, 0);
    block[1] = 3;
    // Header for DATA block 1: opcode 3, block number 1, followed by 1468 bytes of 0x5A.
    block[3] = 1;
    m_sender.Clear();
    ReceiveLong(block);
    EXPECT_EQ(SentBlocks(), (std::vector<uint16_t>{1}));
    block[3] = 2;
    // One byte over the agreed 1468 makes this block 2 draw no ACK.
    block.push_back(0); // longer than the agreed block
    ReceiveLong(block);
    auto pBuffer = std::make_unique<TftpLongReceiveBuffer>();
    // 1096 bytes of data are over the usual 512 for an upload without options.
    std::vector<uint8_t> plain(block.begin(), block.begin() + 1100);
    plain[3] = 1;
    std::copy(plain.begin(), plain.end(), pBuffer->begin());
    m_server.HandleDatagram(*pBuffer, plain.size(), Addressed(plain, OTHER_PEER));
    // A request with an 1100-byte tail after the mode is no DATA, so the extra length allowed for
    // DATA does not cover it.
    std::vector<uint8_t> request = RequestBytes(TFTP_RRQ, "f.bin", std::string(1100, 'x'));
    ReceiveLong(request);
    // Only the first block was acknowledged, and both uploads are still open.
    EXPECT_EQ(SentBlocks(), (std::vector<uint16_t>{1}));
    EXPECT_EQ(TableSize(), 2u);
}

TEST_F(OptionsTest, SilentUploadClientIsGivenUpAfterItsLeash) {
    Ask(TFTP_WRQ, "up.bin", {{"windowsize", "8"}, {"timeout", "255"}});
    // The tick count is the leash in milliseconds divided by 1000, doubled, plus two.
    Tick(2 * UNANSWERED_LEASH_MS / 1000 + 2);
    // Everything sent in that time is OACK repeats, exactly UNANSWERED_SENDS of them, before the
    // transfer is dropped with no file written.
    EXPECT_EQ(m_sender.m_sent.size(), size_t{UNANSWERED_SENDS});
    for (const SentDatagram& sent : m_sender.m_sent)
        EXPECT_EQ(sent.Opcode(), 6);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

} // namespace
