// Transfer events as an observer sees them: started, progress from the timer only, and the end
// with its reason, in 64-bit counts.

#include "EngineFixture.h"
#include "TransferObserver.h"
#include "WriteTransfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Its order must match the names PrintTo indexes by it.
enum class Kind { Started, Progress, Ended, Refused };

// One observer call as plain values; the defaulted == compares every field, so an expectation must
// match each count exactly.
struct Seen {
    Kind kind;
    std::string strFile;
    TransferDirection direction;
    bool bSizeKnown;
    uint64_t nSize;
    uint64_t nBytes;
    uint32_t nResends;
    TransferOutcome outcome = TransferOutcome::Finished;
    TransferFailure failure = TransferFailure::None;
    std::string strDetail;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a mismatch as one readable line.
void PrintTo(const Seen& s, std::ostream* os) {
    const char* kinds[] = {"started", "progress", "ended", "refused"};
    *os << kinds[static_cast<int>(s.kind)] << " " << s.strFile
        << (s.direction == TransferDirection::Upload ? " up" : " down") << " size "
        << (s.bSizeKnown ? std::to_string(s.nSize) : "?") << " bytes " << s.nBytes << " resends "
        << s.nResends << " [" << OutcomeName(s.outcome) << "|" << FailureName(s.failure) << "|"
        << s.strDetail << "]";
}

// Keeps every call in the order it came, and the peer of the latest one.
class RecordingObserver : public ITransferObserver {
public:
    void OnTransferStarted(const TransferInfo& info) override { Add(Kind::Started, info); }
    void OnTransferProgress(const TransferInfo& info) override { Add(Kind::Progress, info); }
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override {
        Add(Kind::Ended, info, outcome, failure, strDetail);
    }
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override {
        Add(Kind::Refused, info, TransferOutcome::Failed, failure);
    }

    std::vector<Seen> m_seen;
    TftpPeer m_lastPeer;

private:
    // Stores the size as 0 when it is not known, so an expectation never depends on what the info
    // holds then.
    void Add(Kind kind, const TransferInfo& info, TransferOutcome outcome = {},
             TransferFailure failure = {}, std::string_view strDetail = {}) {
        m_lastPeer = info.peer;
        m_seen.push_back({kind, std::string(info.strFile), info.direction, info.bSizeKnown,
                          info.bSizeKnown ? info.nSize : 0, info.nBytes, info.nResends, outcome,
                          failure, std::string(strDetail)});
    }
};

constexpr auto DOWN = TransferDirection::Download;
constexpr auto UP = TransferDirection::Upload;

// A start has moved no bytes and resent nothing yet.
Seen Started(const std::string& strFile, TransferDirection direction, bool bSizeKnown,
             uint64_t nSize) {
    return {Kind::Started, strFile, direction, bSizeKnown, nSize, 0, 0, {}, {}, {}};
}
Seen Progress(const std::string& strFile, TransferDirection direction, bool bSizeKnown,
              uint64_t nSize, uint64_t nBytes, uint32_t nResends = 0) {
    return {Kind::Progress, strFile, direction, bSizeKnown, nSize, nBytes, nResends, {}, {}, {}};
}
// A download's size is always known; an upload's only once it finished, so a given-up upload
// expects size 0 with the size unknown.
Seen Ended(const std::string& strFile, TransferDirection direction, uint64_t nSize, uint64_t nBytes,
           uint32_t nResends, TransferOutcome outcome,
           TransferFailure failure = TransferFailure::None, const std::string& strDetail = {}) {
    return {
        Kind::Ended, strFile,  direction, direction == DOWN || outcome == TransferOutcome::Finished,
        nSize,       nBytes,   nResends,  outcome,
        failure,     strDetail};
}
// A refusal has no size and no counts, and the outcome Failed that the observer gives it.
Seen Refused(const std::string& strFile, TransferDirection direction, TransferFailure failure) {
    return {Kind::Refused,           strFile, direction, false, 0, 0, 0,
            TransferOutcome::Failed, failure, {}};
}

class EventTest : public TimerTest {
protected:
    void SetUp() override {
        TimerTest::SetUp();
        m_server.SetObserver(&m_observer);
    }
    RecordingObserver m_observer;
};

class EventScenarios;

// bKeepProgress false drops progress events from the comparison, for scenarios that run hundreds
// of ticks.
struct Scenario {
    const char* pName;
    std::function<void(EventScenarios&)> run;
    std::vector<Seen> expected;
    bool bKeepProgress = true;
};

// Runs the scenarios one after another on the fixture's server, each with its own peer port.
class EventScenarios : public EventTest {
public:
    // The scenarios share one server, so each must leave its transfer table empty before the next
    // starts.
    void Run(const Scenario& scenario) {
        SCOPED_TRACE(scenario.pName);
        m_observer.m_seen.clear();
        scenario.run(*this);
        std::vector<Seen> seen;
        for (const Seen& s : m_observer.m_seen)
            if (scenario.bKeepProgress || s.kind != Kind::Progress)
                seen.push_back(s);
        EXPECT_EQ(seen, scenario.expected);
        EXPECT_EQ(TableSize(), 0u);
    }
    using EventTest::Ack;
    using EventTest::Data;
    using EventTest::PutFile;
    using EventTest::Receive;
    using EventTest::Request;
    using EventTest::TickUntil;
    // References, so a scenario can read the clock and switch writes through them.
    int& Tick() { return m_nTick; }
    int& WritesEnabled() { return m_nWritesEnabled; }
    TftpServer& Server() { return m_server; }
};

const std::vector<Scenario> SCENARIOS = {
    {"download finishing, progress once per tick and only when it moved",
     [](EventScenarios& t) {
         // 1100 bytes are blocks of 512, 512 and 76; after ACK 2, 1024 bytes are acknowledged, and
         // each of the two ticks resends block 3, giving progress at 1024 bytes with resends 1,
         // then 2.
         t.PutFile("read1", "d.bin", Pattern(1100));
         t.Request(TFTP_RRQ, "d.bin");
         t.Ack(1);
         t.Ack(2);
         t.TickUntil(t.Tick() + 2);
         t.Ack(3);
     },
     // The client took a second for block 3: the server's clock sent it again meanwhile.
     {Started("d.bin", DOWN, true, 1100), Progress("d.bin", DOWN, true, 1100, 1024, 1),
      Progress("d.bin", DOWN, true, 1100, 1024, 2),
      Ended("d.bin", DOWN, 1100, 1100, 2, TransferOutcome::Finished)}},
    {"upload finishing: its size is known at the end",
     [](EventScenarios& t) {
         // The tick after block 1 resends ACK 1, giving progress at 512 bytes with one resend;
         // block 2 of 100 bytes ends the upload at 612.
         t.Request(TFTP_WRQ, "u.bin");
         t.Data(1, Pattern(512));
         t.TickUntil(t.Tick() + 1);
         t.Data(2, Pattern(100));
         // Kept a while for a repeat of the last block, with no further event.
         t.TickUntil(t.Tick() + static_cast<int>(UPLOAD_DALLY_MS / 500) + 1);
     },
     {Started("u.bin", UP, false, 0), Progress("u.bin", UP, false, 0, 512, 1),
      Ended("u.bin", UP, 612, 612, 1, TransferOutcome::Finished)}},
    {"missing file: one refused event",
     [](EventScenarios& t) { t.Request(TFTP_RRQ, "missing.bin"); },
     {Refused("missing.bin", DOWN, TransferFailure::NotFound)}},
    {"writes off",
     [](EventScenarios& t) {
         // Turned on again so later scenarios can write.
         t.WritesEnabled() = 0;
         t.Request(TFTP_WRQ, "u.bin");
         t.WritesEnabled() = 1;
     },
     {Refused("u.bin", UP, TransferFailure::Refused)}},
    {"a limit",
     [](EventScenarios& t) {
         t.PutFile("read1", "d.bin", Pattern(600));
         // Under this limit OTHER_PEER's request is refused while the first transfer runs; the
         // limits are cleared before ACK 2, which finishes the 600 bytes as 512 plus 88.
         t.Server().SetLimits({1, 0});
         t.Request(TFTP_RRQ, "d.bin");
         t.Ack(1); // a client that answers keeps its place
         t.Request(TFTP_RRQ, "d.bin", OTHER_PEER);
         t.Server().SetLimits({});
         t.Ack(2);
     },
     {Started("d.bin", DOWN, true, 600), Refused("d.bin", DOWN, TransferFailure::Limit),
      Ended("d.bin", DOWN, 600, 600, 0, TransferOutcome::Finished)}},
    {"silent peer given up after its resends",
     [](EventScenarios& t) {
         t.PutFile("read1", "d.bin", Pattern(600));
         t.Request(TFTP_RRQ, "d.bin");
         // 400 ticks outlast all resends, so the transfer ends given up with no byte acknowledged.
         t.TickUntil(t.Tick() + 400);
     },
     {Started("d.bin", DOWN, true, 600),
      Ended("d.bin", DOWN, 600, 0, UNANSWERED_SENDS - 1, TransferOutcome::GivenUp)},
     false},
    {"silent uploader given up",
     [](EventScenarios& t) {
         t.Request(TFTP_WRQ, "u.bin");
         t.Data(1, Pattern(512));
         t.TickUntil(t.Tick() + 400);
     },
     {Started("u.bin", UP, false, 0), Ended("u.bin", UP, 0, 512, 12, TransferOutcome::GivenUp)},
     false},
    {"peer that only repeats itself given up after the minute",
     [](EventScenarios& t) {
         t.Request(TFTP_WRQ, "u.bin");
         t.Data(1, Pattern(512));
         for (int i = 0; i < 40; ++i) {
             t.TickUntil(t.Tick() + 4);
             t.Data(1, Pattern(512));
         }
     },
     // Each repeat two seconds apart is answered once, besides the server's own clock.
     {Started("u.bin", UP, false, 0), Ended("u.bin", UP, 0, 512, 42, TransferOutcome::GivenUp)},
     false},
    {"ended by the peer's error, with its text",
     [](EventScenarios& t) {
         t.PutFile("read1", "d.bin", Pattern(2000));
         t.Request(TFTP_RRQ, "d.bin");
         t.Ack(1);
         // An ERROR with code 0 and the text bye ends the download after the 512 bytes of ACK 1.
         t.Receive({0, 5, 0, 0, 'b', 'y', 'e', 0});
     },
     {Started("d.bin", DOWN, true, 2000),
      Ended("d.bin", DOWN, 2000, 512, 0, TransferOutcome::PeerError, TransferFailure::None,
            "bye")}},
    {"replaced by a new request from the same port",
     [](EventScenarios& t) {
         t.PutFile("read1", "d.bin", Pattern(2000));
         t.PutFile("read1", "e.bin", Pattern(10));
         t.Request(TFTP_RRQ, "d.bin");
         // The same peer port asks again, so d.bin ends as replaced with no bytes; ACK 1 then
         // finishes the 10 bytes of e.bin.
         t.Request(TFTP_RRQ, "e.bin");
         t.Ack(1);
     },
     {Started("d.bin", DOWN, true, 2000),
      Ended("d.bin", DOWN, 2000, 0, 0, TransferOutcome::Replaced), Started("e.bin", DOWN, true, 10),
      Ended("e.bin", DOWN, 10, 10, 0, TransferOutcome::Finished)}},
};

TEST_F(EventScenarios, EachScenarioReportsItsEvents) {
    for (const Scenario& scenario : SCENARIOS)
        Run(scenario);
}

TEST_F(EventTest, EventsNameThePeer) {
    PutFile("read1", "d.bin", Pattern(10));
    Request(TFTP_RRQ, "d.bin", OTHER_PEER);
    EXPECT_EQ(m_observer.m_lastPeer.nPort, OTHER_PEER.nPort);
}

// Past 32 MiB and past block 65535 the counts go on in 64 bits, both ways.
TEST_F(EventTest, CountsPassBlock65535InBothDirections) {
    // 65537 full blocks plus 100 bytes make 65538 blocks; 65537 × 512 is 33554944, past the
    // 33554432 of 32 MiB.
    const uint64_t nSize = 65537ull * TFTP_BLOCK_SIZE + 100;
    const fs::path path = m_root / "read1" / "huge.bin";
    { std::ofstream(path, std::ios::binary); }
    // Extends the empty file to nSize, all zero bytes.
    fs::resize_file(path, nSize);
    // Keeps only the latest datagram, so 65538 blocks do not pile up in memory.
    m_sender.KeepLastOnly();
    Request(TFTP_RRQ, "huge.bin");
    for (uint32_t nBlock = 1; nBlock <= 65538; ++nBlock) {
        // The block number wraps: block 65536 goes out as 0, block 65538 as 2.
        Ack(static_cast<uint16_t>(nBlock));
        // A tick every 20000 ACKs gives progress at 20000, 40000 and 60000 blocks, each with one
        // more resend.
        if (nBlock % 20000 == 0)
            TickUntil(m_nTick + 1);
    }
    Request(TFTP_WRQ, "big.bin", OTHER_PEER);
    for (uint32_t nBlock = 1; nBlock <= 65537; ++nBlock)
        Data(static_cast<uint16_t>(nBlock), Pattern(TFTP_BLOCK_SIZE), OTHER_PEER);
    // The tick before the last block gives one progress at 65537 full blocks and one resend.
    TickUntil(m_nTick + 1);
    Data(static_cast<uint16_t>(65538), Pattern(100), OTHER_PEER);

    const uint64_t nUpload = 65537ull * TFTP_BLOCK_SIZE;
    const std::vector<Seen> expected = {
        Started("huge.bin", DOWN, true, nSize),
        // Each half-second tick without an ACK sent the block once more.
        Progress("huge.bin", DOWN, true, nSize, 20000ull * TFTP_BLOCK_SIZE, 1),
        Progress("huge.bin", DOWN, true, nSize, 40000ull * TFTP_BLOCK_SIZE, 2),
        Progress("huge.bin", DOWN, true, nSize, 60000ull * TFTP_BLOCK_SIZE, 3),
        Ended("huge.bin", DOWN, nSize, nSize, 3, TransferOutcome::Finished),
        Started("big.bin", UP, false, 0),
        Progress("big.bin", UP, false, 0, nUpload, 1),
        Ended("big.bin", UP, nUpload + 100, nUpload + 100, 1, TransferOutcome::Finished),
    };
    EXPECT_EQ(m_observer.m_seen, expected);
}

} // namespace

namespace {

// Each status text about a transfer or a request names its own peer, also when it is made while
// another peer's datagram is handled: a request that evicts a silent transfer, an ERROR at a
// transfer's port, a refusal.
TEST_F(EngineTest, StatusTextsCarryThePeerTheyAreAbout) {
    struct Expected {
        std::string strText;
        const TftpPeer* pPeer;
        bool bOwnPort; // the transfer's port, not the server's
    };
    PutFile("read1", "f.bin", Pattern(2000));
    // Under these limits next's request finds no room and evicts the silent transfer.
    m_server.SetLimits({0, 1});
    const TftpPeer silent{0x7F000001, 1000, 0x7F000001};
    const TftpPeer next{0x7F000001, 1001, 0x7F000001};
    const TftpPeer refused{0x7F000002, 1002, 0x7F000001};
    Request(TFTP_RRQ, "f.bin", silent);
    // Cleared, so the list starts with the texts that next's request causes.
    m_sink.m_about.clear();
    Request(TFTP_RRQ, "f.bin", next);
    Receive({0, 5, 0, 0, 'b', 'y', 'e', 0}, next);
    Request(TFTP_RRQ, "none.bin", refused);
    const Expected expected[] = {
        {"Gave up read of f.bin for 127.0.0.1:1000: no answer, and a new request needed room",
         &silent, true},
        {"Fisrt Block of f.bin sent", &next, true},
        {"Received Error #0 from 127.0.0.1:1001: bye", &next, true},
        {"none.bin not found: tried " + m_readDirs[0] + "/127.0.0.2/none.bin, " + m_readDirs[0] +
             "/7F000002/none.bin, " + m_readDirs[0] + "/none.bin, " + m_readDirs[1] +
             "/127.0.0.2/none.bin, " + m_readDirs[1] + "/7F000002/none.bin, " + m_readDirs[1] +
             "/none.bin, no name differing only by case",
         &refused, false},
    };
    ASSERT_EQ(m_sink.m_about.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& [strText, peer] = m_sink.m_about[i];
        EXPECT_EQ(strText, expected[i].strText);
        EXPECT_TRUE(peer.Matches(*expected[i].pPeer)) << strText;
        // A nonzero local port means the text goes with a datagram from the transfer's own port;
        // the refusal comes from the server's port.
        EXPECT_EQ(peer.nLocalPort != 0, expected[i].bOwnPort) << strText;
    }
}

} // namespace
