// An upload whose client announced its size (tsize) is stored only at that size: blocks lost or
// doubled on the way (a client that sends its second block as DATA 1 after a repeated OACK)
// leave the target as it was and no temporary file behind.

#include "EngineFixture.h"
#include "TftpPacket.h"

#include <gtest/gtest.h>

namespace {

// pAnnounced is the tsize text as sent, nSent the bytes actually sent, bStored whether the file is
// expected to be replaced.
struct SizeCase {
    const char* pName;
    const char* pAnnounced;
    size_t nSent;
    bool bStored;
};

class UploadSize : public EngineTest, public testing::WithParamInterface<SizeCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Negotiation is on so the server reads the tsize option.
        m_server.SetNegotiateOptions(true);
        m_server.SetObserver(&m_ends);
    }

    void AskToWrite(const std::string& strName, const std::string& strSize) {
        std::vector<uint8_t> datagram{0, TFTP_WRQ};
        // Length 13 because of the embedded zeros: zero, "octet", zero, "tsize", zero; the size
        // text and a closing zero follow.
        const std::string strRest = strName + std::string("\0octet\0tsize\0", 13) + strSize + '\0';
        datagram.insert(datagram.end(), strRest.begin(), strRest.end());
        Receive(datagram);
    }

    struct Ends : ITransferObserver {
        void OnTransferStarted(const TransferInfo&) override {}
        void OnTransferProgress(const TransferInfo&) override {}
        void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                             TransferFailure failure, std::string_view strDetail) override {
            // Only the last end is kept, as outcome|failure|detail|bytes, so one string comparison
            // checks all four.
            seen = std::string(OutcomeName(outcome)) + "|" + FailureName(failure) + "|" +
                   std::string(strDetail) + "|" + std::to_string(info.nBytes);
        }
        void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
        std::string seen;
    } m_ends;
};

TEST_P(UploadSize, IsStoredOnlyAtTheAnnouncedSize) {
    const SizeCase& c = GetParam();
    const std::vector<uint8_t> old = Pattern(3000, 1);
    PutFile("write", "up.bin", old);
    const std::vector<uint8_t> content = Pattern(c.nSent, 2);
    AskToWrite("up.bin", c.pAnnounced);
    // Blocks of up to 512 bytes; the first shorter block ends the loop. 1100 bytes gives blocks 1
    // and 2 full and block 3 of 76; 1048576 - 512 is 2047 full blocks then an empty block 2048; 0
    // bytes is one empty block 1.
    for (size_t nFrom = 0, nBlock = 1;; nFrom += 512, ++nBlock) {
        const size_t nTo = std::min(content.size(), nFrom + 512);
        Data(static_cast<uint16_t>(nBlock), {content.begin() + nFrom, content.begin() + nTo});
        if (nTo - nFrom < 512)
            break;
    }
    const std::string strSent = std::to_string(c.nSent);
    if (c.bStored) {
        // A stored upload ends with empty failure and detail fields.
        EXPECT_EQ(m_ends.seen, "finished|||" + strSent);
        EXPECT_TRUE(ReadAll(m_root / "write/up.bin") == content);
        EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
        return;
    }
    const std::string strText = "File size differs from the size announced (tsize)";
    // Opcode 5 (ERROR), error code 0, the text, then a zero.
    std::vector<uint8_t> error{0, 5, 0, 0};
    error.insert(error.end(), strText.begin(), strText.end());
    error.push_back(0);
    EXPECT_EQ(LastSent().bytes, error);
    EXPECT_EQ(m_ends.seen, "failed|not the size announced|" + strSent + " bytes came, " +
                               c.pAnnounced + " announced|" + strSent);
    // nSent / 512 + 1 is the last block sent: 1100 gives 3, 0 gives 1.
    EXPECT_EQ(m_sink.Last(), "Write of up.bin failed at block " +
                                 std::to_string(c.nSent / 512 + 1) + ": " + strSent +
                                 " bytes came, " + c.pAnnounced + " announced");
    EXPECT_TRUE(ReadAll(m_root / "write/up.bin") == old);
    // One entry in the directory: the old file, with no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "write"), fs::directory_iterator()), 1);
    EXPECT_EQ(TableSize(), 0u);
}

// Each case's pName becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UploadSize,
    testing::Values(SizeCase{"AsAnnounced", "1100", 1100, true},
                    SizeCase{"FirstBlockMissing", "1048576", 1048576 - 512, false},
                    SizeCase{"LongerThanAnnounced", "1000", 1100, false},
                    SizeCase{"EmptyWhereOneByteWasAnnounced", "1", 0, false},
                    // curl announces 0 when it does not know the size (a pipe).
                    SizeCase{"SizeNotKnown", "0", 1100, true}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.pName; });

} // namespace
