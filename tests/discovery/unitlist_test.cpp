/*
 * Tests the unit list: how MergeReply places replies, the MAC tails collected for follow-ups, and
 * the state, image index, label and hints of single nodes. UnitListTest holds one UnitList. Each
 * test fills it through Merge with replies built by the replies.h helpers and reads the order back
 * with ListOrder. The per-node tests build a UnitNode directly from a sender, a UnitRecord, a name
 * and a description. They set m_adapter where the subnet matters, then call the free functions on
 * that node.
 */
#include "replies.h"
#include "unitlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumvard {
namespace {

using namespace testing;

// The list itself: its order (by group MAC, clones side by side), the follow-up entries and the
// notes on shared MACs and addresses. What the views see is in unitmodel_test.cpp.
class UnitListTest : public ::testing::Test {
protected:
    // Keeps only the MergeResult. Tests that need the node or formedGroup call MergeReply
    // themselves and read the whole MergeOutcome.
    MergeResult Merge(const UnitReply& reply) { return MergeReply(m_list, reply); }

    // Records only the last byte of each group MAC, which tells the units of these tests apart. It
    // walks m_pNext from First, so a group's interfaces show up only as their one group node.
    std::vector<std::uint8_t> ListOrder() const {
        std::vector<std::uint8_t> order;
        for (const UnitNode* p = m_list.First(); p; p = p->m_pNext)
            order.push_back(p->m_groupMac[5]);
        return order;
    }

    UnitList m_list;
};

// MACs sort byte by byte. 00:50:C2:00:00:01 comes before the unit's 00:50:C2:77:00:01, and
// FF:00:00:00:00:00 comes last, giving 01, 01, 00. The first interface reply is a NewUnit. The
// second one with the same unit MAC is a NewInterface that forms the group, and it becomes the
// second child of the group node.
TEST_F(UnitListTest, SortedByGroupMacWithFollowUpEntriesPerInterface) {
    const MacAddress unit = {0, 0x50, 0xC2, 0x77, 0x00, 0x01};
    Merge(PlainReply(Mac(0x01)));
    Merge(PlainReply({0xFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Merge(InterfaceReply(unit, Mac(0xA1), CONFIGURED, 0, "eth0")), MergeResult::NewUnit);
    const MergeOutcome second = MergeReply(m_list, InterfaceReply(unit, Mac(0xA2), CONFIGURED, 1));
    EXPECT_EQ(second.result, MergeResult::NewInterface);
    EXPECT_TRUE(second.formedGroup);
    ASSERT_NE(second.node, nullptr);
    EXPECT_EQ(second.node->m_pParent->m_pChildren->m_pNext, second.node);
    EXPECT_EQ(ListOrder(), (std::vector<std::uint8_t>{0x01, 0x01, 0x00}));
    // Follow-up: one entry per interface, none for the group node, in list order.
    const std::vector<MacTail> tails = {{0x00, 0x01}, {0x00, 0xA1}, {0x00, 0xA2}, {0x00, 0x00}};
    // Each tail is the fifth and sixth MAC byte, e.g. {0x00, 0xA1} for Mac(0xA1). The FF unit
    // gives {0x00, 0x00}.
    EXPECT_EQ(CollectMacTails(m_list), tails);

    // This third interface joins an existing group, so formedGroup stays false. It answers from
    // ELSEWHERE, not its configured address, and its tail comes out as {0x80, 0xA3} instead of
    // {0x00, 0xA3}.
    const MergeOutcome third = MergeReply(m_list, InterfaceReply(unit, Mac(0xA3), ELSEWHERE, 2));
    EXPECT_EQ(third.result, MergeResult::NewInterface);
    EXPECT_FALSE(third.formedGroup);
    const std::vector<MacTail> tails3 = {
        {0x00, 0x01}, {0x00, 0xA1}, {0x00, 0xA2}, {0x80, 0xA3}, {0x00, 0x00}};
    EXPECT_EQ(CollectMacTails(m_list), tails3);
}

// One row: the marker byte, the interface type, the sender address and the image index expected
// for that node.
struct StateCase {
    const char* label;
    std::uint8_t marker;
    std::uint8_t interfaceType;
    std::uint32_t from;
    int index;
};

// With marker 0xAA, a sender equal to the configured or second address is confirmed. Type 1 then
// gives 4 if confirmed and 5 if not, while types 0, 2 and 7 give 2 and 3. With no marker, the
// reply counts as confirmed from anywhere, so type 1 from ELSEWHERE still gives 4.
TEST(UnitNodeTest, StateImageIndex) {
    const StateCase cases[] = {
        {"wifiUnconfirmed", 0xAA, 1, ELSEWHERE, 5},
        {"wifiConfirmed", 0xAA, 1, SECOND, 4},
        {"ethernet2Confirmed", 0xAA, 2, CONFIGURED, 2},
        {"ethernet0Unconfirmed", 0xAA, 0, ELSEWHERE, 3},
        {"otherTypeIsEthernet", 0xAA, 7, ELSEWHERE, 3},
        {"noMarkerAlwaysConfirmed", 0x00, 1, ELSEWHERE, 4},
    };
    for (const StateCase& c : cases) {
        UnitRecord r;
        r.setExtMarker(c.marker);
        r.setInterfaceType(c.interfaceType);
        r.setIpAddress(CONFIGURED);
        r.setSecondAddress(SECOND);
        // Argument order is sender, record, name, description, the same as Update below.
        const UnitNode node(c.from, r, "n", "d");
        EXPECT_EQ(GetStateImageIndex(node), c.index) << c.label;
    }
}

struct LabelCase {
    const char* label;
    std::uint8_t marker;
    std::uint32_t ip;
    std::uint32_t second;
    std::uint32_t from;
    const char* name;
    const char* description;
    const char* text;
};

TEST(UnitNodeTest, LabelAndEffectiveAddress) {
    const LabelCase cases[] = {
        {"confirmedShowsSender", 0xAA, CONFIGURED, SECOND, SECOND, "unit", "bench",
         "IP=010.001.002.030  MAC=00:50:C2:0B:AB:FF  unit  bench"},
        {"noMarkerShowsSender", 0x00, CONFIGURED, SECOND, ELSEWHERE, "unit", "bench",
         "IP=169.254.007.009  MAC=00:50:C2:0B:AB:FF  unit  bench"},
        {"unconfirmedShowsSecond", 0xAA, CONFIGURED, SECOND, ELSEWHERE, "unit", "bench",
         "IP=010.001.002.030  MAC=00:50:C2:0B:AB:FF  unit  bench"},
        {"unconfirmedNoSecondShowsIp", 0xAA, CONFIGURED, 0, ELSEWHERE, "unit", "bench",
         "IP=192.168.001.020  MAC=00:50:C2:0B:AB:FF  unit  bench"},
        {"unconfirmedNothingShowsZero", 0xAA, 0, 0, ELSEWHERE, "unit", "",
         "IP=000.000.000.000  MAC=00:50:C2:0B:AB:FF  unit  "},
        {"emptyNameAndDescription", 0x00, 0, 0, Ipv4FromOctets(255, 255, 255, 255), "", "",
         "IP=255.255.255.255  MAC=00:50:C2:0B:AB:FF    "},
    };
    for (const LabelCase& c : cases) {
        UnitRecord r;
        r.setExtMarker(c.marker);
        r.setIpAddress(c.ip);
        r.setSecondAddress(c.second);
        r.setMac({0x00, 0x50, 0xC2, 0x0B, 0xAB, 0xFF});
        // The label shows the record's own mac, not the group MAC.
        r.setUnitMac({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        const UnitNode node(c.from, r, c.name, c.description);
        EXPECT_EQ(FormatLabel(node), c.text) << c.label;
    }
}

// The first differing byte decides, giving -1, 0 or 1. Bytes are unsigned, so 0x80... is above
// 0x7F FF..., and in the last row 5 < 6 in the fifth byte outweighs 6 > 0 in the sixth.
TEST(UnitNodeTest, CompareMac) {
    struct Case {
        MacAddress a;
        MacAddress b;
        int result;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0},
        {{0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 5}, -1},
        {{0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 2}, 1},
        {{0x80, 0, 0, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1}, // unsigned bytes
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 6, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareMac(c.a, c.b), c.result);
}

// Update replaces the record, sender, name and description. m_groupMac keeps the MAC from
// construction, ending 0x01, even though the new record's MAC ends 0x02.
TEST(UnitNodeTest, UpdateKeepsGroupMacAndLinks) {
    UnitRecord first;
    first.setMac(Mac(0x01));
    UnitNode node(CONFIGURED, first, "a", "b");
    UnitRecord other;
    other.setMac(Mac(0x02));
    node.Update(SECOND, other, "c", "d");
    EXPECT_EQ(node.m_groupMac, Mac(0x01));
    EXPECT_EQ(node.m_record, other);
    EXPECT_EQ(node.m_nSenderAddr, SECOND);
    EXPECT_EQ(node.m_strName, "c");
    EXPECT_EQ(node.m_strDescription, "d");
}

// A reply from a plain unit configured for `configured` and answering from it.
UnitReply CloneReply(const MacAddress& mac, std::uint32_t configured, std::string name) {
    // PlainReply sets the configured address to CONFIGURED, so it is overwritten here. The sender
    // is already `configured` through the from argument.
    UnitReply reply = PlainReply(mac, std::move(name), configured);
    reply.record.setIpAddress(configured);
    return reply;
}

// The same MAC on two configured addresses makes two nodes, both NewUnit. Replaying either reply
// matches its own node and is Unchanged, so the node is not picked by MAC alone.
TEST_F(UnitListTest, UnitsWithACopiedMacAreBothListedAndFlagged) {
    const std::uint32_t first = Ipv4FromOctets(192, 168, 10, 90);
    const std::uint32_t second = Ipv4FromOctets(192, 168, 10, 91);
    EXPECT_EQ(Merge(CloneReply(Mac(0x99), first, "clone-1")), MergeResult::NewUnit);
    EXPECT_EQ(Merge(CloneReply(Mac(0x99), second, "clone-2")), MergeResult::NewUnit);
    // Each one's repetition is still a repetition, whatever order they come in.
    EXPECT_EQ(Merge(CloneReply(Mac(0x99), second, "clone-2")), MergeResult::Unchanged);
    EXPECT_EQ(Merge(CloneReply(Mac(0x99), first, "clone-1")), MergeResult::Unchanged);
    EXPECT_EQ(Merge(PlainReply(Mac(0x98))), MergeResult::NewUnit);
    EXPECT_EQ(Merge(PlainReply(Mac(0x9A))), MergeResult::NewUnit);

    // The clones sit side by side between 0x98 and 0x9A. The hint of each names the other's
    // address and name.
    EXPECT_EQ(ListOrder(), (std::vector<std::uint8_t>{0x98, 0x99, 0x99, 0x9A}));
    const UnitNode& one = *m_list.First()->m_pNext;
    const UnitNode& two = *one.m_pNext;
    EXPECT_EQ(one.m_strName, "clone-1");
    EXPECT_EQ(GetHint(one), "same MAC as 192.168.10.91 (clone-2): give each unit a MAC address "
                            "of its own");
    EXPECT_EQ(GetHint(two), "same MAC as 192.168.10.90 (clone-1): give each unit a MAC address "
                            "of its own");
    EXPECT_EQ(
        FormatListLine(two),
        "IP=192.168.10.91  MAC=00:50:C2:00:00:99  clone-2  desc  [same MAC as 192.168.10.90]");
    // Follow-ups name the MAC once per clone: both stay quiet.
    EXPECT_EQ(CollectMacTails(m_list).size(), 4u);

    // Two MACs on one IP: 0x98 and 0x9A both answer from the configured address.
    const UnitNode& first98 = *m_list.First();
    // Both 0x98 and 0x9A come from PlainReply with CONFIGURED as configured address and sender.
    // The marker names the other unit's MAC, and the hint also names it, "unit".
    EXPECT_EQ(StateMarker(first98), "same IP as 00:50:C2:00:00:9A");
    EXPECT_EQ(GetHint(first98), "same IP as 00:50:C2:00:00:9A (unit): give each unit an address "
                                "of its own");
    // The two clones have different addresses, so neither shares its address with another unit.
    EXPECT_TRUE(one.m_sameAddress.empty());
}

TEST_F(UnitListTest, WithoutAConfiguredAddressTheSenderTellsClonesApart) {
    UnitReply a = CloneReply(Mac(7), 0, "dhcp-a");
    a.senderAddress = Ipv4FromOctets(10, 0, 0, 5);
    UnitReply b = CloneReply(Mac(7), 0, "dhcp-b");
    b.senderAddress = Ipv4FromOctets(10, 0, 0, 6);
    Merge(a);
    EXPECT_EQ(Merge(b), MergeResult::NewUnit);
    EXPECT_EQ(Merge(a), MergeResult::Unchanged);
    EXPECT_EQ(ListOrder().size(), 2u);
}

// Each row gives the state, image and list marker for an ethernet node. The same record as type
// INTERFACE_TYPE_WIFI should give image 4 for 2, 5 for 3 and 7 for 6. A default Adapter, a
// configured address in the adapter's second subnet, and a /32 link all leave the unit Reachable.
TEST(UnitNodeTest, StatesAndListMarkers) {
    Adapter lan{"eth0", 2, Ipv4FromOctets(192, 168, 1, 1), 24, true};
    Adapter second = lan;
    second.addresses = {{Ipv4FromOctets(10, 9, 9, 1), 24}, {Ipv4FromOctets(192, 168, 1, 1), 24}};
    Adapter peer{"ptp0", 3, Ipv4FromOctets(10, 99, 0, 1), 32, true};
    const struct {
        const char* what;
        Adapter adapter;
        std::uint32_t sender;
        bool marker;
        UnitState state;
        int image;
        const char* listMarker;
    } cases[] = {
        {"on the adapter's subnet", lan, CONFIGURED, false, UnitState::Reachable, 2, ""},
        {"adapter not known", Adapter{}, CONFIGURED, false, UnitState::Reachable, 2, ""},
        {"in the adapter's second subnet", second, CONFIGURED, false, UnitState::Reachable, 2, ""},
        {"another subnet", Adapter{"eth1", 4, Ipv4FromOctets(172, 16, 5, 1), 24, true}, CONFIGURED,
         false, UnitState::OtherSubnet, 6, "on another subnet"},
        {"the peer of a /32 link", peer, CONFIGURED, false, UnitState::Reachable, 2, ""},
        {"another address", lan, ELSEWHERE, true, UnitState::OtherAddress, 3,
         "answered from another address"},
        {"another address on a /32 link", peer, ELSEWHERE, true, UnitState::OtherAddress, 3,
         "answered from another address"},
    };
    for (const auto& c : cases) {
        UnitRecord record;
        record.setIpAddress(CONFIGURED);
        record.setNetMask(Ipv4FromOctets(255, 255, 255, 0));
        // Only the "another address" rows set the marker. Without it a reply counts as confirmed
        // from any sender, as the StateImageIndex cases show, and no OtherAddress state could
        // arise.
        if (c.marker)
            record.setExtMarker(EXT_MARKER_VALID);
        UnitNode node(c.sender, record, "n", "d");
        node.m_adapter = c.adapter;
        EXPECT_EQ(GetUnitState(node), c.state) << c.what;
        EXPECT_EQ(GetStateImageIndex(node), c.image) << c.what;
        EXPECT_EQ(StateMarker(node), c.listMarker) << c.what;
        record.setInterfaceType(INTERFACE_TYPE_WIFI);
        UnitNode wifi(c.sender, record, "n", "d");
        wifi.m_adapter = c.adapter;
        // For example, the "another subnet" row expects image 6 for ethernet and 7 for wifi.
        EXPECT_EQ(GetStateImageIndex(wifi), c.image == 2 ? 4 : c.image == 3 ? 5 : 7) << c.what;
    }
}

// An empty list yields no tails at all, not even one for an absent group node.
TEST_F(UnitListTest, EmptyListGivesNoEntries) {
    EXPECT_TRUE(CollectMacTails(m_list).empty());
}

} // namespace
} // namespace lumvard
