// The transfers' clocks: resends timed from the measured round trip and doubled while nothing
// comes back, a short leash for a peer that never answered, a minute of silence for one that
// did, and a finished upload's stay.

#include "EngineFixture.h"
#include "RetryClock.h"
#include "WriteTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                             fs::directory_iterator()));
}

struct Timed {
    Millis nAt;
    std::string strStatus;
    bool operator==(const Timed&) const = default;
};

void PrintTo(const Timed& t, std::ostream* os) {
    *os << t.nAt << "ms:" << t.strStatus;
}

// Time runs in steps of 10 ms, as the server's loop would wake for each deadline.
class ClockTest : public EngineTest {
protected:
    void RunUntil(Millis nEnd) {
        for (; m_nNow < nEnd;) {
            m_nNow += 10;
            const size_t nBefore = m_sink.m_statuses.size();
            const size_t nSentBefore = m_sender.m_nCount;
            m_server.Advance(m_nNow);
            for (size_t i = nBefore; i < m_sink.m_statuses.size(); ++i)
                m_events.push_back({m_nNow, m_sink.m_statuses[i]});
            for (size_t i = nSentBefore; i < m_sender.m_nCount; ++i)
                m_sendTimes.push_back(m_nNow);
        }
    }
    std::vector<Millis> Gaps() const {
        std::vector<Millis> gaps;
        for (size_t i = 1; i < m_sendTimes.size(); ++i)
            gaps.push_back(m_sendTimes[i] - m_sendTimes[i - 1]);
        return gaps;
    }

    Millis m_nNow = 0;
    std::vector<Timed> m_events;
    std::vector<Millis> m_sendTimes;
};

// A request sent in someone else's name: block 1 goes five times, at 0, 1, 3, 6 and 9 s, and the
// transfer waits for its client until 20 s, then is given up, its file closed.
TEST_F(ClockTest, PeerThatNeverAnsweredGetsAShortLeash) {
    PutFile("read1", "f.bin", Pattern(600));
    const size_t nDescriptors = OpenDescriptors();
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(OpenDescriptors(), nDescriptors + 1);
    m_sendTimes.push_back(0);
    RunUntil(30000);
    EXPECT_EQ(m_sendTimes, (std::vector<Millis>{0, 1000, 3000, 6000, 9000}));
    EXPECT_EQ(m_events.back(), (Timed{UNANSWERED_LEASH_MS, "ReSent Block 1 fail"}));
    EXPECT_EQ(m_sender.m_sent.size(), size_t{UNANSWERED_SENDS});
    for (const SentDatagram& sent : m_sender.m_sent)
        EXPECT_EQ(sent.Block(), 1);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(OpenDescriptors(), nDescriptors);
    // Late packets of the peer find nothing and show nothing.
    const size_t nStatuses = m_sink.m_statuses.size();
    Ack(1);
    EXPECT_EQ(m_sender.m_sent.size(), size_t{UNANSWERED_SENDS});
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
}

// A client that answered and then falls silent: the resends start at the floor (its round trip
// here is below a millisecond) and double for a little over half a second; then they pause as
// long as a client's own timer needs, and stop a minute after its last ACK.
TEST_F(ClockTest, AnsweredPeerIsResentWithBackoffForAMinute) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    m_sender.Clear();
    RunUntil(70000);
    const std::vector<Millis> gaps = Gaps();
    ASSERT_GE(m_sendTimes.size(), 3u);
    EXPECT_EQ(m_sendTimes.front(), RESEND_FLOOR_MS);
    const auto firstPause = std::find(gaps.begin(), gaps.end(), PAUSE_CEILING_MS);
    ASSERT_NE(firstPause, gaps.end());
    for (auto it = gaps.begin() + 1; it != firstPause; ++it)
        EXPECT_GE(*it, *(it - 1));
    EXPECT_LT(std::accumulate(gaps.begin(), firstPause, Millis{0}), STRETCH_AFTER_MS);
    EXPECT_GE(firstPause - gaps.begin(), MIN_QUICK_RESENDS);
    for (auto it = firstPause; it != gaps.end(); ++it)
        EXPECT_EQ(*it, PAUSE_CEILING_MS);
    EXPECT_EQ(m_events.back().strStatus, "ReSent Block 2 fail");
    EXPECT_GE(m_events.back().nAt, SILENCE_LIMIT_MS);
    EXPECT_LE(m_events.back().nAt, SILENCE_LIMIT_MS + PAUSE_CEILING_MS);
    EXPECT_EQ(TableSize(), 0u);
}

// A client 200 ms away that answers every block: its round trip is learnt, and nothing is sent
// twice.
TEST_F(ClockTest, SlowPathLearntWithoutResends) {
    PutFile("read1", "f.bin", Pattern(512 * 30 + 1));
    Request(TFTP_RRQ, "f.bin");
    for (uint16_t nBlock = 1; nBlock <= 31; ++nBlock) {
        RunUntil(m_nNow + 200);
        Ack(nBlock);
    }
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(m_sender.m_nCount, 31u);
    EXPECT_TRUE(m_sendTimes.empty());
}

TEST_F(ClockTest, LossesSpreadOverATransferNeverEndIt) {
    PutFile("read1", "f.bin", Pattern(512 * 40 + 3));
    Request(TFTP_RRQ, "f.bin");
    Ack(1); // learns the round trip
    // Every block after the first is lost twice before its ACK arrives: never three in a row.
    // (Copies may carry other blocks too; they are lost.)
    for (uint16_t nBlock = 2; nBlock <= 41; ++nBlock) {
        const auto sends = [&] {
            return std::count_if(m_sender.m_sent.begin(), m_sender.m_sent.end(),
                                 [&](const SentDatagram& d) { return d.Block() == nBlock; });
        };
        m_sender.Clear();
        while (sends() < 3 && m_nNow < 10 * SILENCE_LIMIT_MS)
            RunUntil(m_nNow + 10);
        ASSERT_EQ(sends(), 3) << "block " << nBlock;
        Ack(nBlock);
    }
    EXPECT_EQ(m_sink.Last(), "Finished");
    // The count is the transfer's: two copies of each block at least (blocks sent ahead of their
    // turn, and sent again in it, count too).
    const auto last = std::find_if(m_sink.m_statuses.rbegin(), m_sink.m_statuses.rend(),
                                   [](const std::string& s) { return s.rfind("ReSent", 0) == 0; });
    ASSERT_NE(last, m_sink.m_statuses.rend());
    unsigned nErrors = 0;
    ASSERT_EQ(std::sscanf(last->c_str(), "ReSent Block 41 [%u total errors]", &nErrors), 1) << *last;
    EXPECT_GE(nErrors, 80u);
    EXPECT_EQ(TableSize(), 0u);
}

// Some clients answer a block once, never a copy of it, and send their ACK again only when a
// timer of their own runs out, which every packet they receive starts again (100 ms for one kind,
// 5 s for another); the next block they take at once. Resends closer together than that timer
// would keep such a client silent until the transfer is given up. Here the first ACK of every
// fourth block is lost: the transfer must finish, and once the client's timer has shown itself,
// no loss costs more than about that timer.
class OwnTimerClient : public ClockTest, public testing::WithParamInterface<Millis> {};

TEST_P(OwnTimerClient, GetsPausesLongEnoughForItsTimer) {
    const Millis nTimer = GetParam();
    constexpr uint16_t LAST_BLOCK = 41;
    PutFile("read1", "f.bin", Pattern(512 * (LAST_BLOCK - 1) + 3));
    Request(TFTP_RRQ, "f.bin");
    uint16_t nHeld = 0;        // the last block the client has
    Millis nLastHeard = 0;     // when a packet last reached the client
    Millis nLostAt = 0;        // when the client took a block whose ACK was lost
    Millis nLastRecovery = -1; // when the client's timer last sent an ACK again
    std::vector<Millis> costs; // how long each lost ACK held the transfer
    size_t nSeen = 0;
    while (TableSize() > 0 && m_nNow < 10 * SILENCE_LIMIT_MS) {
        for (; nSeen < m_sender.m_sent.size(); ++nSeen) {
            nLastHeard = m_nNow;
            const uint16_t nBlock = m_sender.m_sent[nSeen].Block();
            if (nBlock != static_cast<uint16_t>(nHeld + 1))
                continue; // a copy: not answered
            if (nHeld % 4 == 0 && nHeld > 0)
                costs.push_back(m_nNow - nLostAt);
            nHeld = nBlock;
            if (nBlock % 4 != 0)
                Ack(nBlock);
            else
                nLostAt = m_nNow;
        }
        if (nHeld % 4 == 0 && nHeld > 0 && m_nNow - nLastHeard >= nTimer &&
            nLastRecovery < nLastHeard) {
            nLastRecovery = m_nNow;
            Ack(nHeld);
            nLastHeard = m_nNow;
        }
        RunUntil(m_nNow + 10);
    }
    EXPECT_EQ(m_sink.Last(), "Finished");
    ASSERT_EQ(costs.size(), size_t{LAST_BLOCK / 4});
    for (size_t i = 1; i < costs.size(); ++i)
        EXPECT_LE(costs[i], nTimer + nTimer / 2) << "loss " << i;
}

INSTANTIATE_TEST_SUITE_P(Timers, OwnTimerClient, testing::Values(Millis{100}, Millis{5000}),
                         [](const testing::TestParamInfo<Millis>& info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(ClockTest, ResentLastBlockStillFinishes) {
    PutFile("read1", "f.bin", Pattern(700));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    RunUntil(RESEND_FLOOR_MS);
    EXPECT_EQ(m_sink.Last(), "ReSent Block 2 [1 total errors]");
    EXPECT_EQ(LastSent().DataSize(), 188u);
    Ack(2);
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(TableSize(), 0u);
}

// An upload's client that falls silent: ACKs again with growing gaps up to 6 s (longer than the
// usual client's own timer), given up a minute after its last block; the old file stays.
TEST_F(ClockTest, SilentWritePeerIsGivenUpAfterAMinuteAndItsPartialFileRemoved) {
    PutFile("write", "f.bin", Pattern(900));
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(512));
    m_sender.Clear();
    RunUntil(80000);
    EXPECT_EQ(Gaps().back(), REACK_CEILING_MS);
    for (const SentDatagram& sent : m_sender.m_sent) {
        EXPECT_EQ(sent.Opcode(), TFTP_ACK);
        EXPECT_EQ(sent.Block(), 1);
    }
    EXPECT_EQ(m_events.back().strStatus, "Reacknowledge Block 1 fail");
    EXPECT_GE(m_events.back().nAt, SILENCE_LIMIT_MS);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), Pattern(900));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "write"), fs::directory_iterator()), 1);
}

TEST_F(ClockTest, UnansweredWriteRequestStopsAcknowledging) {
    Request(TFTP_WRQ, "f.bin");
    RunUntil(60000);
    EXPECT_EQ(m_sender.m_sent.size(), size_t{UNANSWERED_SENDS});
    EXPECT_EQ(m_sink.Last(), "Reacknowledge Block 0 fail");
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

// A client that sends the same block over and over makes no progress: its repeats are answered
// at most once a timeout, and it is given up after the minute.
TEST_F(ClockTest, PeerThatOnlyRepeatsItselfIsGivenUp) {
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(512));
    m_sender.Clear();
    while (m_nNow < 70000 && TableSize() > 0) {
        RunUntil(m_nNow + 100);
        Data(1, Pattern(512));
    }
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_LE(m_nNow, SILENCE_LIMIT_MS + REACK_CEILING_MS + 100);
    // No more ACKs than repeats and the server's own clock together.
    EXPECT_LE(m_sender.m_nCount, static_cast<size_t>(m_nNow / 100) + 20);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

TEST_F(ClockTest, FinishedUploadAnswersRepeatsForAWhileThenGoes) {
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(10));
    ASSERT_EQ(m_sink.Last(), "Finished");
    m_sender.Clear();
    // The last ACK goes again a few times by itself, within a fraction of a second.
    RunUntil(1000);
    ASSERT_EQ(m_sender.m_sent.size(), static_cast<size_t>(FINAL_ACK_REPEATS));
    for (const SentDatagram& packet : m_sender.m_sent)
        EXPECT_EQ(packet.Block(), 1);
    m_sender.Clear();
    RunUntil(UPLOAD_DALLY_MS - 1000);
    EXPECT_TRUE(m_sender.m_sent.empty());
    Data(1, Pattern(10));
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().Block(), 1);
    EXPECT_EQ(TableSize(), 1u);
    RunUntil(UPLOAD_DALLY_MS + 10);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), Pattern(10));
}

TEST_F(ClockTest, RemovalsInOneStepLeaveTheOthersRunning) {
    const TftpPeer peers[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}};
    Request(TFTP_WRQ, "a.bin", peers[0]);
    Request(TFTP_WRQ, "b.bin", peers[1]);
    RunUntil(500);
    Request(TFTP_WRQ, "c.bin", peers[2]);
    Request(TFTP_WRQ, "d.bin", peers[3]);
    RunUntil(30000);
    std::vector<Millis> fails;
    for (const Timed& e : m_events) {
        if (e.strStatus == "Reacknowledge Block 0 fail")
            fails.push_back(e.nAt);
    }
    EXPECT_EQ(fails, (std::vector<Millis>{UNANSWERED_LEASH_MS, UNANSWERED_LEASH_MS,
                                          UNANSWERED_LEASH_MS + 500, UNANSWERED_LEASH_MS + 500}));
    EXPECT_EQ(TableSize(), 0u);
}

} // namespace
