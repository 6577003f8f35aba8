// A file per unit: the folders named after the client inside a read folder, in their order, the
// folder a download came from in its reports, and a not-found that names what was tried without
// growing without bound.

#include "EngineFixture.h"

#include <optional>

namespace {

const MacAddress UNIT_MAC{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

class KnownClients : public IClientDirectory {
public:
    ClientIdentity Identify(const TftpPeer& peer) override {
        return {peer.address, m_mac, m_strUnit};
    }
    std::optional<MacAddress> m_mac = UNIT_MAC;
    std::string m_strUnit = "bench-unit-12";
};

class StartedFolders : public ITransferObserver {
public:
    void OnTransferStarted(const TransferInfo& info) override {
        m_folders.emplace_back(info.strFolder);
    }
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo&, TransferOutcome, TransferFailure,
                         std::string_view) override {}
    void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
    std::vector<std::string> m_folders;
};

class ClientFiles : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_server.SetClientDirectory(&m_clients);
        m_server.SetObserver(&m_started);
    }

    // The first block's bytes of a fresh download of strName by a new client port.
    std::vector<uint8_t> Fetch(const std::string& strName) {
        TftpPeer peer = PEER;
        peer.nPort = static_cast<uint16_t>(41000 + m_nFetches++);
        Request(TFTP_RRQ, strName, peer);
        if (LastSent().Opcode() != TFTP_DATA)
            return {};
        return {LastSent().bytes.begin() + 4, LastSent().bytes.end()};
    }

    void SetNames(const NameSettings& names) {
        ServerSettings settings = m_server.Settings();
        settings.names = names;
        m_server.SetSettings(settings);
    }

    KnownClients m_clients;
    StartedFolders m_started;
    int m_nFetches = 0;
};

// Every key names a folder; the first that holds the file serves it, ahead of the read folder's
// own file, and the reports name the folder actually used.
TEST_F(ClientFiles, EachKeyInTurnServesTheUnitsOwnFile) {
    const std::vector<std::string> keys = {"01-52-54-00-12-34-56", "52-54-00-12-34-56", "127.0.0.1",
                                           "7F000001", "bench-unit-12"};
    for (size_t i = 0; i < keys.size(); ++i)
        PutFile("read2/" + keys[i], "boot.cfg", Pattern(40, static_cast<uint8_t>(i + 1)));
    PutFile("read2", "boot.cfg", Pattern(40, 99));
    PutFile("read1", "other.bin", Pattern(10));
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string strFolder = m_readDirs[1] + "/" + keys[i];
        EXPECT_EQ(Fetch("boot.cfg"), Pattern(40, static_cast<uint8_t>(i + 1))) << keys[i];
        ASSERT_FALSE(m_started.m_folders.empty());
        EXPECT_EQ(m_started.m_folders.back(), strFolder);
        EXPECT_NE(std::find(m_sink.m_statuses.begin(), m_sink.m_statuses.end(),
                            "boot.cfg served from " + strFolder + "/boot.cfg"),
                  m_sink.m_statuses.end())
            << keys[i];
        fs::remove_all(strFolder);
    }
    EXPECT_EQ(Fetch("boot.cfg"), Pattern(40, 99));
    EXPECT_EQ(m_started.m_folders.back(), m_readDirs[1]);
    // The read folder's own file, where nothing changed the name, needs no line of its own.
    EXPECT_EQ(m_sink.m_statuses.end()[-2].find("served from"), std::string::npos);
}

TEST_F(ClientFiles, TurnedOffOnlyTheReadFolderServes) {
    PutFile("read1/52-54-00-12-34-56", "boot.cfg", Pattern(40, 1));
    PutFile("read1", "boot.cfg", Pattern(40, 2));
    NameSettings names;
    names.bClientFolders = false;
    SetNames(names);
    EXPECT_EQ(Fetch("boot.cfg"), Pattern(40, 2));

    // A unit whose name could leave the folder gets no folder by that name.
    SetNames(NameSettings{});
    fs::remove_all(m_root / "read1/52-54-00-12-34-56");
    m_clients.m_mac.reset();
    m_clients.m_strUnit = "..";
    PutFile("", "boot.cfg", Pattern(40, 3));
    EXPECT_EQ(Fetch("boot.cfg"), Pattern(40, 2));
}

// A name of 500 bytes, 40 read folders and five client folders in each: the refusal still names
// the first paths tried and counts the rest, in a line of bounded length; the client is told
// only "File not found".
TEST_F(ClientFiles, ANotFoundNamesThePathsTriedWithinBounds) {
    m_readDirs.clear();
    for (int i = 0; i < 40; ++i) {
        fs::create_directories(m_root / ("r" + std::to_string(i)));
        m_readDirs.push_back((m_root / ("r" + std::to_string(i))).string());
    }
    const std::string strName(500, 'n');
    EXPECT_TRUE(Fetch(strName).empty());
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    EXPECT_STREQ(reinterpret_cast<const char*>(LastSent().bytes.data() + 4), "File not found");
    const std::string strStatus = m_sink.Last();
    EXPECT_EQ(strStatus.rfind(strName + " not found: tried " + m_readDirs[0] +
                                  "/01-52-54-00-12-34-56/" + strName,
                              0),
              0u)
        << strStatus.substr(500, 300);
    EXPECT_LT(strStatus.size(), 4096u);
    EXPECT_NE(strStatus.find(" and 239 more, no name differing only by case"), std::string::npos)
        << strStatus.substr(strStatus.size() - 200);
}

} // namespace
