// A boot loader's download through a link that loses a tenth of the datagrams each way, with the
// fake sender and the clock moved by hand. The client is modelled on a common boot loader's TFTP
// client, as its source reads: it asks for a timeout of 5 s and takes only the block after the
// last it holds; a copy of a block it holds gets no answer (newer versions), or one ACK of what
// it holds for as long as it holds the same block (older ones); its own timer, started again at
// every block it takes, sends its last ACK again. A lockstep client that answers every copy and
// drops a block it did not ask for stands for the other clients that agree a timeout; one that
// acknowledges whatever block it gets, as some old loaders do, for those that must never be sent
// a block out of turn: it would skip the block it lacks.

#include "EngineFixture.h"
#include "TftpOptions.h"
#include "TftpPacket.h"

#include <random>

namespace {

constexpr Millis CLIENT_TIMER_MS = 5000;

enum class Copies { Ignored, AnsweredOnce, AnsweredAlways, AckedAsReceived };

struct BootCase {
    const char* pName;
    Copies copies;
    unsigned nSeed;
};

class BootLoader : public EngineTest, public testing::WithParamInterface<BootCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_server.SetNegotiateOptions(true);
        m_server.SetPathLimit([](const NetAddress&, uint32_t) { return TFTP_MAX_BLOCK_OPTION; });
    }

    // What the client does with a datagram that reached it; false when it sends nothing.
    bool Take(const SentDatagram& d, uint16_t& nAck) {
        if (d.Opcode() == TFTP_OACK) {
            m_bOacked = true;
            nAck = m_nHeld;
            return true;
        }
        if (d.Opcode() != TFTP_DATA)
            return false;
        const uint16_t nExpected = static_cast<uint16_t>(m_nHeld + 1);
        if (d.Block() == nExpected) {
            m_received.insert(m_received.end(), d.bytes.begin() + 4, d.bytes.end());
            m_nHeld = nExpected;
            m_bDone = d.DataSize() < 512;
            m_nTimerAt = m_server.Now() + CLIENT_TIMER_MS;
            nAck = m_nHeld;
            return true;
        }
        const bool bOld = static_cast<int16_t>(d.Block() - nExpected) < 0;
        switch (GetParam().copies) {
        case Copies::AckedAsReceived:
            nAck = d.Block();
            return true;
        case Copies::AnsweredAlways:
            nAck = m_nHeld;
            return bOld;
        case Copies::Ignored:
            if (bOld)
                return false;
            [[fallthrough]];
        case Copies::AnsweredOnce:
            if (m_nLastNack == m_nHeld)
                return false;
            m_nLastNack = m_nHeld;
            nAck = m_nHeld;
            return true;
        }
        return false;
    }

    std::vector<uint8_t> m_received;
    uint16_t m_nHeld = 0;
    int m_nLastNack = 0;
    bool m_bOacked = false;
    bool m_bDone = false;
    Millis m_nTimerAt = 0;
};

// Every block arrives once, and the client never has to wait for its own timer: each copy of a
// block it may hold carries the block after it, which it takes at once. Lockstep clients that
// agree a timeout get their file whole all the same.
TEST_P(BootLoader, ArrivesWholeAndLossNeverWaitsForTheClientsOwnTimer) {
    const BootCase& c = GetParam();
    const std::vector<uint8_t> file = Pattern(300 * 512 + 100);
    PutFile("read1", "image.bin", file);
    std::minstd_rand random(c.nSeed);
    const auto lost = [&] { return random() % 10 == 0; };
    const std::vector<uint8_t> request = [] {
        static constexpr char BYTES[] = "\0\1image.bin\0octet\0timeout\0"
                                        "5\0blksize\0"
                                        "512";
        const std::string strBytes(BYTES, sizeof BYTES); // with the last zero
        return std::vector<uint8_t>(strBytes.begin(), strBytes.end());
    }();
    m_nTimerAt = m_server.Now() + CLIENT_TIMER_MS;
    Receive(request);
    int nOwnTimeouts = 0;
    size_t nSeen = 0;
    const Millis nGiveUpAt = m_server.Now() + 30 * 60 * 1000;
    while (!m_bDone && m_server.Now() < nGiveUpAt) {
        for (; nSeen < m_sender.m_sent.size(); ++nSeen) {
            uint16_t nAck = 0;
            // Copied: an ACK may add to what was sent.
            const SentDatagram datagram = m_sender.m_sent[nSeen];
            if (!lost() && Take(datagram, nAck) && !lost())
                Ack(nAck);
        }
        if (m_bDone)
            break;
        if (TableSize() > 0 && m_server.NextDeadline() < m_nTimerAt) {
            m_server.Advance(m_server.NextDeadline());
            continue;
        }
        m_server.Advance(m_nTimerAt);
        m_nTimerAt += CLIENT_TIMER_MS;
        ++nOwnTimeouts;
        if (lost())
            continue;
        if (m_bOacked)
            Ack(m_nHeld);
        else
            Receive(request);
    }
    ASSERT_TRUE(m_bDone) << "the client holds " << m_nHeld << " blocks: " << m_sink.Last();
    EXPECT_TRUE(m_received == file) << m_received.size() << " bytes of " << file.size();
    if (c.copies == Copies::Ignored || c.copies == Copies::AnsweredOnce)
        EXPECT_EQ(nOwnTimeouts, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, BootLoader,
    testing::Values(BootCase{"CopiesIgnored", Copies::Ignored, 7},
                    BootCase{"CopiesAnsweredOnce", Copies::AnsweredOnce, 3},
                    BootCase{"LockstepAnsweringEveryCopy", Copies::AnsweredAlways, 13},
                    BootCase{"AcknowledgingWhatItGets", Copies::AckedAsReceived, 17}),
    [](const testing::TestParamInfo<BootCase>& info) { return info.param.pName; });

} // namespace
