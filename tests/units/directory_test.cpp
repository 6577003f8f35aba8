// The unit directory without the kernel: what it asks the neighbour table and when, and which
// name wins; the labels file's reading; the words the journal gets.

#include "ClientFolders.h"
#include "HeardUnits.h"
#include "TransferEventText.h"
#include "UnitDirectory.h"
#include "UnitLabels.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include <map>
#include <vector>

using namespace halvex::units;

namespace {

constexpr MacAddress MAC_A{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr MacAddress MAC_B{0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF};
const NetAddress CLIENT(0x0A000007); // 10.0.0.7
const NetAddress OTHER(0x0A000008);

TftpPeer Peer(const NetAddress& address) {
    TftpPeer peer;
    peer.address = address;
    peer.nPort = 51452;
    return peer;
}

// A neighbour table of the test's own, counting the questions.
struct FakeTable {
    // Fixed answers by address; an address missing here makes the lookup give no MAC.
    std::map<NetAddress, MacAddress> entries;
    // Counts every lookup call, found or not, which the tests compare against the directory's
    // caching and rate limits.
    int nAsked = 0;
    UnitDirectory::MacLookup Lookup() {
        // The lambda captures this, so the table must outlive any directory given it;
        // DirectoryTest declares m_table before m_directory, so the table exists when the
        // directory is built.
        return [this](const NetAddress& address, uint32_t) -> std::optional<MacAddress> {
            ++nAsked;
            const auto found = entries.find(address);
            return found == entries.end() ? std::nullopt : std::optional(found->second);
        };
    }
};

class DirectoryTest : public testing::Test {
protected:
    DirectoryTest() : m_directory(m_table.Lookup(), Limits()) {
        // The directory reads time only through m_now, so Pass moves its clock without waiting.
        m_directory.SetClock([this] { return m_now; });
    }
    // Small limits, so that a few calls reach them: four cached clients, three kernel lookups per
    // second and three heard units.
    static DirectoryLimits Limits() {
        DirectoryLimits limits;
        limits.nMaxClients = 4;
        limits.nMaxQueriesPerSecond = 3;
        limits.nMaxHeard = 3;
        return limits;
    }
    void Pass(std::chrono::milliseconds time) { m_now += time; }

    FakeTable m_table;
    UnitDirectory m_directory;
    UnitDirectory::Clock::time_point m_now{std::chrono::hours(1)};
};

// A cached MAC is still served at 59 s without a lookup; at 61 s the directory asks again and
// picks up the replacement.
TEST_F(DirectoryTest, AsksTheKernelOncePerClientUntilTheEntryIsOld) {
    m_table.entries[CLIENT] = MAC_A;
    EXPECT_EQ(m_directory.Identify(Peer(CLIENT)).mac, MAC_A);
    Pass(std::chrono::seconds(59));
    EXPECT_EQ(m_directory.Identify(Peer(CLIENT)).mac, MAC_A);
    EXPECT_EQ(m_table.nAsked, 1);
    // The unit was replaced by another with the same address.
    m_table.entries[CLIENT] = MAC_B;
    Pass(std::chrono::seconds(2));
    EXPECT_EQ(m_directory.Identify(Peer(CLIENT)).mac, MAC_B);
    EXPECT_EQ(m_table.nAsked, 2);
}

// A failed lookup is also remembered: ten calls at one instant ask once, and five seconds later a
// new lookup finds the entry.
TEST_F(DirectoryTest, AClientWithoutAnEntryIsAskedAgainOnlyAfterAWhile) {
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(m_directory.Identify(Peer(CLIENT)).mac);
    EXPECT_EQ(m_table.nAsked, 1);
    // Its first datagram reached the server before the kernel had its entry.
    m_table.entries[CLIENT] = MAC_A;
    Pass(std::chrono::seconds(5));
    EXPECT_EQ(m_directory.Identify(Peer(CLIENT)).mac, MAC_A);
    EXPECT_EQ(m_table.nAsked, 2);
}

TEST_F(DirectoryTest, ManyAddressesAtOnceMakeBoundedQueriesAndABoundedCache) {
    // Addresses forged one per request: the kernel is asked a few times a second at most.
    for (uint32_t n = 1; n <= 50; ++n)
        m_directory.Identify(Peer(NetAddress(0x0A010000 + n)));
    // Fifty distinct addresses at one instant cause only three lookups, the per-second limit.
    EXPECT_EQ(m_table.nAsked, 3);
    for (int second = 0; second < 5; ++second) {
        Pass(std::chrono::seconds(1));
        for (uint32_t n = 100; n < 110; ++n)
            m_directory.Identify(Peer(NetAddress(0x0A010000 + n * (second + 1))));
    }
    // Each of the five later seconds allows three more lookups, giving 3 + 5 × 3 = 18, and the
    // cache stays within four clients.
    EXPECT_EQ(m_table.nAsked, 3 + 5 * 3);
    EXPECT_LE(m_directory.CachedCount(), 4u);
}

TEST_F(DirectoryTest, ALabelWinsOverAHeardNameAndAHeardNameIsMarked) {
    m_table.entries[CLIENT] = MAC_A;
    EXPECT_EQ(m_directory.Identify(Peer(CLIENT)).strUnitName, "");
    m_directory.AddHeard({CLIENT, MAC_A, MAC_A, "heard-12", "Simulated"});
    ClientIdentity heard = m_directory.Identify(Peer(CLIENT));
    EXPECT_EQ(heard.strUnitName, "heard-12");
    EXPECT_TRUE(heard.bUnitHeard);
    // Once a label is set, it replaces the heard name and bUnitHeard turns false.
    m_directory.SetLabels({{MAC_A, "bench-12"}});
    const ClientIdentity labelled = m_directory.Identify(Peer(CLIENT));
    EXPECT_EQ(labelled.strUnitName, "bench-12");
    EXPECT_FALSE(labelled.bUnitHeard);
}

// The views hear of a name once: a label when read, a heard name when it is new or changed, and
// never a heard name for a unit that has a label.
TEST_F(DirectoryTest, ViewsAreToldOfEachNewName) {
    std::vector<std::tuple<MacAddress, std::string, bool>> told;
    m_directory.SetOnNamed([&told](const MacAddress& mac, const std::string& strName, bool bHeard) {
        told.emplace_back(mac, strName, bHeard);
    });
    // Repeating an unchanged heard name tells the views nothing; the rename does tell them.
    m_directory.AddHeard({CLIENT, MAC_A, MAC_A, "heard-12", ""});
    m_directory.AddHeard({CLIENT, MAC_A, MAC_A, "heard-12", ""});
    m_directory.AddHeard({CLIENT, MAC_A, MAC_A, "renamed-12", ""});
    // Setting labels tells the views the label at once with bHeard false, and the later heard name
    // for that labelled MAC tells them nothing.
    m_directory.SetLabels({{MAC_B, "bench-13"}});
    m_directory.AddHeard({OTHER, MAC_B, MAC_B, "heard-13", ""});
    const std::vector<std::tuple<MacAddress, std::string, bool>> expected = {
        {MAC_A, "heard-12", true}, {MAC_A, "renamed-12", true}, {MAC_B, "bench-13", false}};
    EXPECT_EQ(told, expected);
}

TEST_F(DirectoryTest, AHeardNameNamesByMacThenByAddress) {
    struct Case {
        const char* pWhat;
        HeardUnit heard;
        const char* pName;
    };
    // The table maps CLIENT to MAC_A. The first two cases match it through one MAC field or the
    // other while heard at a different address. The third matches through the address alone, with
    // both MACs unrelated.
    const Case cases[] = {
        {"the interface's MAC", {OTHER, MAC_A, MAC_B, "by-mac", ""}, "by-mac"},
        {"the unit's group MAC", {OTHER, MAC_B, MAC_A, "by-group", ""}, "by-group"},
        {"the address, MAC unknown to the finder",
         {CLIENT, MAC_B, MAC_B, "by-address", ""},
         "by-address"},
    };
    for (const Case& c : cases) {
        FakeTable table;
        table.entries[CLIENT] = MAC_A;
        // Each case builds a directory of its own from the lookup alone, so a unit heard in one
        // case does not carry into the next.
        UnitDirectory directory(table.Lookup());
        directory.AddHeard(c.heard);
        EXPECT_EQ(directory.Identify(Peer(CLIENT)).strUnitName, c.pName) << c.pWhat;
    }
}

TEST_F(DirectoryTest, RecallAnswersFromMemoryWithoutAskingTheKernel) {
    m_table.entries[CLIENT] = MAC_A;
    m_directory.SetLabels({{MAC_A, "bench-12"}});
    // Recall only reads what Identify cached: before any Identify it gives nothing and asks
    // nothing. Afterwards it returns the MAC with its label without a second lookup.
    EXPECT_FALSE(m_directory.Recall(CLIENT));
    EXPECT_EQ(m_table.nAsked, 0);
    m_directory.Identify(Peer(CLIENT));
    const std::optional<ClientIdentity> known = m_directory.Recall(CLIENT);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->mac, MAC_A);
    EXPECT_EQ(known->strUnitName, "bench-12");
    EXPECT_EQ(m_table.nAsked, 1);
}

TEST(HeardUnitsTest, KeepsTheNewestAndDropsTheOldestWhenFull) {
    // Capacity two: re-adding "one" makes it the newest, so "two" is the oldest and is dropped
    // when "three" arrives. It disappears from both the MAC index and the address index.
    HeardUnits heard(2);
    const MacAddress macs[] = {{2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 3}};
    heard.Add({NetAddress(0x0A000001), macs[0], macs[0], "one", ""});
    heard.Add({NetAddress(0x0A000002), macs[1], macs[1], "two", ""});
    // Heard again: renamed, and now the newest.
    heard.Add({NetAddress(0x0A000001), macs[0], macs[0], "one again", ""});
    heard.Add({NetAddress(0x0A000003), macs[2], macs[2], "three", ""});
    EXPECT_EQ(heard.Size(), 2u);
    EXPECT_EQ(heard.ByMac(macs[1]), nullptr);
    EXPECT_EQ(heard.ByAddress(NetAddress(0x0A000002)), nullptr);
    ASSERT_NE(heard.ByMac(macs[0]), nullptr);
    EXPECT_EQ(heard.ByMac(macs[0])->strName, "one again");
    EXPECT_EQ(heard.ByAddress(NetAddress(0x0A000003))->strName, "three");
}

TEST(UnitLabelsTest, ReadsTheAgreedFormat) {
    // Covers a header row, CRLF and LF endings, dashed upper-case MACs, and a quoted label holding
    // a comma and doubled quotes. It also covers a quoted note across two lines, a row with no
    // note and a trailing blank line.
    const LabelsRead read =
        ParseUnitLabels("\xEF\xBB\xBFmac,label,note\r\n"
                        "52:54:00:12:34:56,bench-12,rack 3\r\n"
                        "52-54-00-AB-CD-EF,\"Bench, \"\"B\"\"\",\"two\nlines\"\n"
                        "02:00:00:00:00:01,no note\n"
                        "\n");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    const std::map<MacAddress, std::string> expected = {
        {MAC_A, "bench-12"}, {MAC_B, "Bench, \"B\""}, {{2, 0, 0, 0, 0, 1}, "no note"}};
    EXPECT_EQ(read.labels, expected);
}

TEST(UnitLabelsTest, LeavesOutABadLineAndNamesIt) {
    const LabelsRead read = ParseUnitLabels("mac,label\n"
                                            "52:54:00:12:34:5,short\n"
                                            "\"quoted\nacross\",x\n"
                                            "52:54:00:12:34:56,\n"
                                            "52:54:00:12:34:56,kept\n"
                                            "52:54:00:ab:cd:ef,\"open\n");
    EXPECT_EQ(read.labels, (std::map<MacAddress, std::string>{{MAC_A, "kept"}}));
    const std::vector<std::string> expected = {"line 2: not a MAC address",
                                               "line 3: not a MAC address", "line 5: no label",
                                               "line 7: a quote is not closed"};
    EXPECT_EQ(read.problems, expected);
}

TEST(UnitLabelsTest, AMissingFileIsNoLabelsAndNoError) {
    // A missing file yields empty labels and no problems rather than an error.
    const LabelsRead read = ReadUnitLabels("/nonexistent/halvex-units/labels.csv");
    EXPECT_TRUE(read.labels.empty());
    EXPECT_TRUE(read.problems.empty());
}

TEST(ClientFoldersTest, OnlyALabelledNameNamesAFolder) {
    // A forged relay copy must not make a unit fetch another unit's files.
    ClientIdentity client{CLIENT, MAC_A, "bench-12", false};
    EXPECT_EQ(ClientFolderNames(client).back(), "bench-12");
    client.bUnitHeard = true;
    EXPECT_NE(ClientFolderNames(client).back(), "bench-12");
}

TEST(ClientTextTest, NamesTheMacAndTheUnitWithItsSource) {
    struct Case {
        std::optional<MacAddress> mac;
        const char* pUnit;
        bool bHeard;
        const char* pText;
    };
    // Nothing is written without a MAC or a name. A label is written as unit= and a heard name as
    // unit~=. Quotes, backslashes and newlines in the name are escaped, the newline as \x0a.
    const Case cases[] = {
        {std::nullopt, "", false, ""},
        {MAC_A, "", false, " mac=52:54:00:12:34:56"},
        {MAC_A, "bench-12", false, " mac=52:54:00:12:34:56 unit=\"bench-12\""},
        {MAC_A, "bench-12", true, " mac=52:54:00:12:34:56 unit~=\"bench-12\""},
        {std::nullopt, "a \"b\"\\\n", true, " unit~=\"a \\\"b\\\"\\\\\\x0a\""},
    };
    for (const Case& c : cases) {
        TransferInfo info;
        info.mac = c.mac;
        info.strUnit = c.pUnit;
        info.bUnitHeard = c.bHeard;
        EXPECT_EQ(ClientText(info), c.pText) << c.pUnit;
    }
}

} // namespace
