// Uploads to a name that exists, under each policy, where the engine alone shows the case: a
// repeated request of a running upload, and a file that appears while a create-only upload runs.

#include "EngineFixture.h"

namespace {

class UploadPolicyTest : public EngineTest {
protected:
    void SetPolicy(UploadPolicy policy) {
        ServerSettings settings = m_server.Settings();
        settings.uploads = policy;
        m_server.SetSettings(settings);
    }

    std::vector<std::string> Stored() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root / "write"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The client did not hear the first ACK and asks again: the same upload answers, and one copy is
// kept beside the old file, not two.
TEST_F(UploadPolicyTest, ARepeatedRequestOfAKeptUploadIsTheSameUpload) {
    PutFile("write", "up.bin", Pattern(10, 1));
    SetPolicy(UploadPolicy::KeepBoth);
    Request(TFTP_WRQ, "up.bin");
    Request(TFTP_WRQ, "up.bin");
    EXPECT_EQ(TableSize(), 1u);
    Data(1, Pattern(100, 2));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"up.bin", "up.bin.1"}));
    EXPECT_EQ(ReadAll(m_root / "write" / "up.bin"), Pattern(10, 1));
    EXPECT_EQ(ReadAll(m_root / "write" / "up.bin.1"), Pattern(100, 2));
    EXPECT_NE(std::find(m_sink.m_statuses.begin(), m_sink.m_statuses.end(),
                        "Upload of up.bin kept beside the existing file as up.bin.1"),
              m_sink.m_statuses.end());
}

// A name that another writer creates while a create-only upload runs is not overwritten: the
// client is told the file exists, and nothing of the upload stays.
TEST_F(UploadPolicyTest, AFileThatAppearsDuringACreateOnlyUploadIsKept) {
    SetPolicy(UploadPolicy::CreateOnly);
    Request(TFTP_WRQ, "up.bin");
    ASSERT_EQ(TableSize(), 1u);
    PutFile("write", "up.bin", Pattern(10, 1));
    Data(1, Pattern(100, 2));
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_FILE_EXISTS);
    EXPECT_EQ(Stored(), std::vector<std::string>{"up.bin"});
    EXPECT_EQ(ReadAll(m_root / "write" / "up.bin"), Pattern(10, 1));

    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_FILE_EXISTS);
    EXPECT_EQ(TableSize(), 0u);
}

} // namespace
