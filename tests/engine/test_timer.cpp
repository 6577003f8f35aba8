// The timer: resends, giving up on a silent peer, and the idle limit.

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"),
                                             fs::directory_iterator()));
}

// The resends of a minute of silence, the first after 6 ticks and the others nInterval ticks
// apart, then the give-up text at the first resend past the minute.
std::vector<Event> SilentRun(const std::string& strResend, const std::string& strFail,
                             int nInterval = TFTP_RESEND_TICKS) {
    std::vector<Event> events;
    int nTick = TFTP_RESEND_TICKS;
    for (int i = 1; nTick <= TFTP_SILENCE_TICKS; ++i, nTick += nInterval) {
        std::string strText = strResend;
        const size_t nAt = strText.find("%n");
        if (nAt != std::string::npos)
            strText.replace(nAt, 2, std::to_string(i));
        events.push_back({nTick, strText});
    }
    events.push_back({nTick, strFail});
    return events;
}

TEST_F(TimerTest, SilentReadPeerIsResentForAMinuteThenGivenUpAndItsFileClosed) {
    PutFile("read1", "f.bin", Pattern(600));
    const size_t nDescriptors = OpenDescriptors();
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(OpenDescriptors(), nDescriptors + 1);
    m_sender.Clear();
    TickUntil(400);
    EXPECT_EQ(m_events, SilentRun("ReSent Block 1 [%n total errors]", "ReSent Block 1 fail"));
    // About a minute: 20 resends 3 s apart, given up 3 s after the last.
    EXPECT_EQ(m_events.back().nTick * 500, 63000);
    ASSERT_EQ(m_sender.m_sent.size(), size_t{TFTP_RESEND_LIMIT});
    for (const SentDatagram& sent : m_sender.m_sent) {
        EXPECT_EQ(sent.Block(), 1);
        EXPECT_EQ(sent.DataSize(), 512u);
    }
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(OpenDescriptors(), nDescriptors);

    // Late packets of the peer find nothing and show nothing.
    const size_t nStatuses = m_sink.m_statuses.size();
    Ack(1);
    Data(1, Pattern(100));
    EXPECT_EQ(m_sender.m_sent.size(), size_t{TFTP_RESEND_LIMIT});
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
}

TEST_F(TimerTest, LossesSpreadOverATransferNeverEndIt) {
    PutFile("read1", "f.bin", Pattern(512 * 40 + 3));
    Request(TFTP_RRQ, "f.bin");
    // Every block is lost twice before its ACK arrives: 80 resends in all, never 20 in a row.
    for (uint16_t nBlock = 1; nBlock <= 41; ++nBlock) {
        TickUntil(m_nTick + 12);
        ASSERT_EQ(LastSent().Block(), nBlock);
        Ack(nBlock);
    }
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_NE(std::find(m_sink.m_statuses.begin(), m_sink.m_statuses.end(),
                        "ReSent Block 41 [82 total errors]"),
              m_sink.m_statuses.end());
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(TimerTest, RunOfResendsStartsAgainAfterEachAck) {
    PutFile("read1", "f.bin", Pattern(512 * 4));
    Request(TFTP_RRQ, "f.bin");
    TickUntil(6 * (TFTP_RESEND_LIMIT - 1) + 1); // block 1: 19 resends
    Ack(1);
    m_events.clear();
    TickUntil(m_nTick + 6 * TFTP_RESEND_LIMIT + 6);
    EXPECT_EQ(m_events.front().strStatus, "ReSent Block 2 [20 total errors]");
    EXPECT_EQ(m_events.back().strStatus, "ReSent Block 2 fail");
    EXPECT_EQ(m_events.size(), size_t{TFTP_RESEND_LIMIT} + 1);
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

TEST_F(TimerTest, SilentWritePeerIsGivenUpAfterAMinuteAndItsPartialFileRemoved) {
    PutFile("write", "f.bin", Pattern(900));
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(512));
    TickUntil(400);
    // After the first, 6 s apart: longer than a client's own timer, so it sends the block again.
    const std::vector<Event> expected =
        SilentRun("Reacknowledge Block 1", "Reacknowledge Block 1 fail", TFTP_REACK_TICKS);
    EXPECT_EQ(m_events, expected);
    EXPECT_EQ(expected.back().nTick, 6 * (TFTP_RESEND_LIMIT + 1));
    EXPECT_EQ(m_sendTicks.size(), expected.size() - 1);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 1);
    EXPECT_EQ(TableSize(), 0u);
    // The old file is as it was, and nothing else is left in the folder.
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), Pattern(900));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "write"), fs::directory_iterator()), 1);
}

TEST_F(TimerTest, UnansweredWriteRequestStopsReacknowledging) {
    Request(TFTP_WRQ, "f.bin");
    m_sender.Clear();
    TickUntil(3600);
    EXPECT_EQ(m_sender.m_sent.size(),
              SilentRun("", "", TFTP_REACK_TICKS).size() - 1);
    EXPECT_EQ(m_sink.Last(), "Reacknowledge Block 0 fail");
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

TEST_F(TimerTest, BusyTransferOutlivesTheIdleLimit) {
    const size_t nBlocks = TFTP_LIFE_TICKS + 200;
    PutFile("read1", "big.bin", Pattern(nBlocks * TFTP_BLOCK_SIZE + 1));
    Request(TFTP_RRQ, "big.bin");
    m_sender.KeepLastOnly();
    for (size_t n = 1; n <= nBlocks + 1; ++n) {
        TickUntil(m_nTick + 1);
        Ack(static_cast<uint16_t>(n));
    }
    EXPECT_EQ(m_sink.Last(), "Finished");
    for (const Event& e : m_events)
        EXPECT_NE(e.strStatus, "Aborted connection");
}

TEST_F(TimerTest, PeerThatOnlyRepeatsItselfIsAbortedAtTheIdleLimit) {
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(512));
    // A repeated block answers at once and so keeps the resend timer from running out, but it is
    // no progress.
    for (int i = 0; i < TFTP_LIFE_TICKS / 4; ++i) {
        TickUntil(m_nTick + 4);
        Data(1, Pattern(512));
    }
    EXPECT_EQ(m_sink.Last(), "Aborted connection");
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

TEST_F(TimerTest, FinishedUploadAnswersRepeatsForAWhileThenGoes) {
    Request(TFTP_WRQ, "f.bin");
    Data(1, Pattern(10));
    ASSERT_EQ(m_sink.Last(), "Finished");
    TickUntil(TFTP_DALLY_TICKS - 1);
    m_sender.Clear();
    Data(1, Pattern(10));
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().Block(), 1);
    TickUntil(TFTP_DALLY_TICKS);
    EXPECT_EQ(TableSize(), 0u);
    // Nothing was ever resent on its own, and nothing was shown after "Finished" but the repeat.
    EXPECT_EQ(m_sendTicks.size(), 0u);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), Pattern(10));
}

TEST_F(TimerTest, RemovalsInATickLeaveTheOthersCountedOnce) {
    const TftpPeer peers[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}};
    Request(TFTP_WRQ, "a.bin", peers[0]);
    Request(TFTP_WRQ, "b.bin", peers[1]);
    TickUntil(3);
    Request(TFTP_WRQ, "c.bin", peers[2]);
    Request(TFTP_WRQ, "d.bin", peers[3]);
    // Table: d, c, b, a. The middle and the tail give up first, the head and the one after it
    // three ticks later.
    m_events.clear();
    const int nGiveUp = 6 * (TFTP_RESEND_LIMIT + 1);
    TickUntil(nGiveUp + 3);
    std::vector<Event> fails;
    std::vector<Event> reacks;
    for (const Event& e : m_events)
        (e.strStatus == "Reacknowledge Block 0 fail" ? fails : reacks).push_back(e);
    const std::string strFail = "Reacknowledge Block 0 fail";
    EXPECT_EQ(fails, (std::vector<Event>{
                         {nGiveUp, strFail}, {nGiveUp, strFail}, {nGiveUp + 3, strFail},
                         {nGiveUp + 3, strFail}}));
    EXPECT_EQ(reacks.size(), 4u * (SilentRun("", "", TFTP_REACK_TICKS).size() - 1));
    EXPECT_EQ(TableSize(), 0u);
}

} // namespace
