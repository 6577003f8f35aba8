/*
 * Tests the discovery codec. It covers decoding a unit's reply into its record, name and
 * description, and the byte offset of each record field. It also covers the address-confirmation
 * and group-MAC rules, and the exact layouts of the query, follow-up, relay copy and reply
 * datagrams. Replies are built by hand with ReplyWithTail so the text limits can be probed byte by
 * byte. Round trips through BuildReply and DecodeReply check that encoding and decoding agree. The
 * table-driven cases use gtest value-parameterized suites, and each row's label becomes the test
 * name.
 */
#include "discoverycodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumvard {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint32_t ADDR_A = Ipv4FromOctets(192, 168, 1, 20);
const std::uint32_t ADDR_B = Ipv4FromOctets(10, 0, 0, 7);
const std::uint32_t ADDR_C = Ipv4FromOctets(172, 16, 5, 1);

// "VLMR", a type byte, a 148-byte record of `fill`, then `tail` as it stands.
Bytes ReplyWithTail(const std::string& tail, std::uint8_t fill = 0x11) {
    // The header is five bytes, so the record starts at offset 5 and any tail at offset 5 + 148 =
    // 153. The "exactly153" and "short152" cases rely on this boundary.
    Bytes datagram = {'V', 'L', 'M', 'R', 0x7F};
    datagram.insert(datagram.end(), UNIT_RECORD_SIZE, fill);
    // The tail is copied as is, embedded zero bytes included. That is why callers build it with
    // the s literal: a plain "n\0d" pointer literal would stop at the first zero.
    datagram.insert(datagram.end(), tail.begin(), tail.end());
    return datagram;
}

std::string Chars(std::size_t count, char c) {
    return std::string(count, c);
}

// One row of the text-decoding table: the raw bytes placed after the record, and the name and
// description DecodeReply should give back.
struct DecodeCase {
    const char* label;
    std::string tail; // bytes after the record (may hold zero bytes)
    std::string name;
    std::string description;
};

// Gives gtest the row's label, so a failure names the case instead of dumping the strings and
// their zero bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.label;
}

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

// Besides the text, every row checks that the sender given to DecodeReply comes back unchanged. It
// also checks that the record is the 148 fill bytes, whatever the tail holds.
TEST_P(DecodeTextTest, NameAndDescription) {
    const DecodeCase& c = GetParam();
    const Bytes datagram = ReplyWithTail(c.tail);
    const auto reply = DecodeReply(datagram, ADDR_A);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->name, c.name);
    EXPECT_EQ(reply->description, c.description);
    EXPECT_EQ(reply->senderAddress, ADDR_A);
    EXPECT_EQ(reply->record, UnitRecord(Bytes(UNIT_RECORD_SIZE, 0x11)));
}

using namespace std::string_literals;

// The rows fix these rules. The name runs to its first zero or to the end and keeps at most 79
// characters. The description starts after that zero and keeps at most 199. A description of
// exactly "Unknown", matched case-sensitively as a whole, reads as empty. A lone byte without a
// closing zero is dropped, so "n\0x" gives "", but "n\0abc" gives "abc". Bytes after the
// description's zero are ignored.
INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeTextTest,
    ::testing::Values(
        DecodeCase{"exactly153", ""s, "", ""},
        DecodeCase{"nameAndDescription", "unit-7\0Lab bench\0"s, "unit-7", "Lab bench"},
        DecodeCase{"nameOnly", "unit-7\0"s, "unit-7", ""},
        DecodeCase{"emptyNameThenDescription", "\0desc\0"s, "", "desc"},
        DecodeCase{"unknownIsEmpty", "n\0Unknown\0"s, "n", ""},
        DecodeCase{"unknownOtherCaseKept", "n\0unknown\0"s, "n", "unknown"},
        DecodeCase{"unknownPrefixKept", "n\0Unknown unit\0"s, "n", "Unknown unit"},
        DecodeCase{"unknownWithoutZeroIsEmpty", "n\0Unknown"s, "n", ""},
        DecodeCase{"oneByteAfterZeroNoDescription", "n\0x"s, "n", ""},
        DecodeCase{"oneCharAndZeroIsDescription", "n\0x\0"s, "n", "x"},
        DecodeCase{"descriptionWithoutZeroRunsToEnd", "n\0abc"s, "n", "abc"},
        DecodeCase{"nameWithoutZero", "abcdef"s, "abcdef", ""},
        DecodeCase{"name79Kept", Chars(79, 'a') + "\0d\0"s, Chars(79, 'a'), "d"},
        DecodeCase{"name80Cut", Chars(80, 'a') + "\0d\0"s, Chars(79, 'a'), "d"},
        // The description starts after the long name's own zero byte.
        DecodeCase{"name100DescriptionAfterIt", Chars(100, 'n') + "\0desc\0"s, Chars(79, 'n'),
                   "desc"},
        DecodeCase{"name100WithoutZero", Chars(100, 'n'), Chars(79, 'n'), ""},
        DecodeCase{"description199Kept", "n\0"s + Chars(199, 'd') + "\0"s, "n", Chars(199, 'd')},
        DecodeCase{"description250Cut", "n\0"s + Chars(250, 'd') + "\0"s, "n", Chars(199, 'd')},
        DecodeCase{"trailingBytesIgnored", "n\0d\0garbage\0more"s, "n", "d"}),
    [](const auto& info) { return std::string(info.param.label); });

// The tail alone would make a 5 + 148 + 301 + 1024 = 1478-byte datagram, before resizing. The name
// and description must still come out cut to 79 and 199 characters.
TEST(DecodeReplyTest, LongestDatagramDecodes) {
    std::string tail = Chars(300, 'n') + "\0"s + Chars(1024, 'd');
    Bytes datagram = ReplyWithTail(tail);
    // Sets the datagram to exactly MAX_DATAGRAM_SIZE bytes: it is zero-padded if shorter and
    // trimmed if longer.
    datagram.resize(MAX_DATAGRAM_SIZE);
    const auto reply = DecodeReply(datagram, ADDR_A);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->name, Chars(79, 'n'));
    EXPECT_EQ(reply->description, Chars(199, 'd'));
}

// A datagram that DecodeReply must reject; the label names the reason in the test output.
struct NotReplyCase {
    const char* label;
    Bytes datagram;
};

void PrintTo(const NotReplyCase& c, std::ostream* os) {
    *os << c.label;
}

class NotReplyTest : public ::testing::TestWithParam<NotReplyCase> {};

TEST_P(NotReplyTest, DecodesToNothing) {
    EXPECT_FALSE(DecodeReply(GetParam().datagram, ADDR_A).has_value());
}

// Takes the datagram by value, so the caller's vector is left whole and only the copy is cut to
// `size` bytes.
Bytes Truncated(Bytes datagram, std::size_t size) {
    datagram.resize(size);
    return datagram;
}

// Two tails; the second has bit 7 set in its first byte (0x92 = 0x12 | 0x80), the form MakeMacTail
// gives an unconfirmed address.
const MacTail SOME_TAILS[] = {{0x12, 0x34}, {0x92, 0x35}};

// Rejected inputs include anything shorter than header plus record, down to 152 bytes, and a magic
// whose case differs. The finder's own query and follow-up are rejected too, even though the query
// is 153 bytes long like a minimal reply.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, NotReplyTest,
    ::testing::Values(NotReplyCase{"empty", {}}, NotReplyCase{"threeBytes", {'V', 'L', 'M'}},
                      NotReplyCase{"magicOnly", {'V', 'L', 'M', 'R'}},
                      NotReplyCase{"short152", Truncated(ReplyWithTail(""), 152)},
                      NotReplyCase{"short6", Truncated(ReplyWithTail(""), 6)},
                      NotReplyCase{"lowerCaseMagic",
                                   [] {
                                       Bytes d = ReplyWithTail("n\0"s);
                                       // Only the fourth magic byte is changed, to lower case, so
                                       // everything else is still a valid reply.
                                       d[3] = 'r';
                                       return d;
                                   }()},
                      NotReplyCase{"ownQuery", BuildQuery()},
                      NotReplyCase{"ownEmptyFollowUp", BuildFollowUp({})},
                      NotReplyCase{"ownFollowUp", BuildFollowUp(SOME_TAILS)}),
    [](const auto& info) { return std::string(info.param.label); });

// The record is taken from bytes 5 to 152 whatever its own length field says. A length of 0, 148
// or 5000 changes neither how many bytes are copied nor where the text begins.
TEST(DecodeReplyTest, RecordIsBytes5To152WhateverItsLength) {
    for (std::uint32_t length : {0u, 148u, 5000u}) {
        UnitRecord record;
        record.setRecordLength(length);
        record.setIpAddress(ADDR_B);
        record.setMac({0, 0x50, 0xC2, 0, 0x12, 0x34});
        record.setBootQuietly(1);
        Bytes datagram = BuildReply(record, "n", "d");
        const auto reply = DecodeReply(datagram, ADDR_A);
        ASSERT_TRUE(reply.has_value()) << length;
        EXPECT_EQ(reply->record, record) << length;
        EXPECT_EQ(reply->record.recordLength(), length);
        // Compares the decoded record's 148 bytes with the datagram from offset 5, proving a
        // byte-for-byte copy rather than just field equality.
        EXPECT_TRUE(std::equal(reply->record.Bytes().begin(), reply->record.Bytes().end(),
                               datagram.begin() + 5));
    }
}

// Each byte holds its own index, so every getter's result reveals its offset and byte order. For
// example, recordLength reads bytes 0 to 3 as 0x00010203, which is big-endian.
TEST(UnitRecordTest, FieldsAtTheirOffsets) {
    Bytes bytes(UNIT_RECORD_SIZE);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const UnitRecord r(bytes);
    // Bytes 0, 1, 2, 3 read as 0x00010203: the most significant byte comes first.
    EXPECT_EQ(r.recordLength(), 0x00010203u);
    EXPECT_EQ(Ipv4Octets(r.ipAddress()), (std::array<std::uint8_t, 4>{4, 5, 6, 7}));
    EXPECT_EQ(Ipv4Octets(r.netMask()), (std::array<std::uint8_t, 4>{8, 9, 10, 11}));
    EXPECT_EQ(Ipv4Octets(r.gateway()), (std::array<std::uint8_t, 4>{12, 13, 14, 15}));
    EXPECT_EQ(Ipv4Octets(r.tftpServer()), (std::array<std::uint8_t, 4>{16, 17, 18, 19}));
    EXPECT_EQ(r.baudRate(), 0x14151617);
    EXPECT_EQ(r.bootDelay(), 24);
    EXPECT_EQ(r.bootToApp(), 25);
    EXPECT_EQ(r.trapMode(), 26);
    EXPECT_EQ(r.tftpFileField().front(), 27);
    // The TFTP file field spans offsets 27 to 106, so the MAC checked next begins at 27 + 80 =
    // 107.
    EXPECT_EQ(r.tftpFileField().size(), 80u);
    EXPECT_EQ(r.mac(), (MacAddress{107, 108, 109, 110, 111, 112}));
    EXPECT_EQ(r.monitorPort(), 113);
    EXPECT_EQ(Ipv4Octets(r.dnsServer()), (std::array<std::uint8_t, 4>{114, 115, 116, 117}));
    EXPECT_EQ(r.unitMac(), (MacAddress{118, 119, 120, 121, 122, 123}));
    EXPECT_EQ(r.interfaceType(), 124);
    EXPECT_EQ(r.extMarker(), 125);
    EXPECT_EQ(Ipv4Octets(r.secondAddress()), (std::array<std::uint8_t, 4>{126, 127, 128, 129}));
    EXPECT_EQ(r.bootQuietly(), 145);
}

// The baud rate is a signed 32-bit big-endian value: -2 is stored as FF FF FF FE across bytes 20
// to 23 and reads back as -2.
TEST(UnitRecordTest, SignedBaudRateAndTftpFileLimit) {
    UnitRecord r;
    r.setBaudRate(-2);
    EXPECT_EQ(r.Bytes()[20], 0xFF);
    EXPECT_EQ(r.Bytes()[23], 0xFE);
    EXPECT_EQ(r.baudRate(), -2);

    // A 100-character name is cut to 79 characters so the field's 80th byte, at offset 27 + 79 =
    // 106, stays zero.
    r.setTftpFile(Chars(100, 'f'));
    EXPECT_EQ(r.tftpFile(), Chars(79, 'f'));
    EXPECT_EQ(r.Bytes()[27 + 79], 0); // the field keeps its terminating zero
    // A field filled to the last byte by the unit is read to 79 characters only.
    std::fill_n(r.Bytes().begin() + 27, 80, 'g');
    // Even with no zero anywhere in the 80-byte field, reading stops at 79 characters.
    EXPECT_EQ(r.tftpFile(), Chars(79, 'g'));
}

// Sets only the fields the confirmation rule reads; everything else keeps the default record's
// values.
UnitRecord ExtRecord(std::uint8_t marker, std::uint32_t ip, std::uint32_t second) {
    UnitRecord r;
    r.setExtMarker(marker);
    r.setIpAddress(ip);
    r.setSecondAddress(second);
    return r;
}

struct ConfirmCase {
    const char* label;
    std::uint8_t marker;
    std::uint32_t ip;
    std::uint32_t second;
    std::uint32_t sender;
    bool confirmed;
};

void PrintTo(const ConfirmCase& c, std::ostream* os) {
    *os << c.label;
}

class ConfirmTest : public ::testing::TestWithParam<ConfirmCase> {};

// Each row builds a record from marker, IP and second address and checks whether the sender counts
// as confirmed.
TEST_P(ConfirmTest, AddressConfirmation) {
    const ConfirmCase& c = GetParam();
    EXPECT_EQ(IsAddressConfirmed(ExtRecord(c.marker, c.ip, c.second), c.sender), c.confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ConfirmTest,
    ::testing::Values(ConfirmCase{"noMarkerAnyAddress", 0x00, ADDR_A, ADDR_B, ADDR_C, true},
                      ConfirmCase{"markerAlmostAA", 0xAB, ADDR_A, ADDR_B, ADDR_C, true},
                      ConfirmCase{"matchesSecond", 0xAA, ADDR_A, ADDR_B, ADDR_B, true},
                      ConfirmCase{"matchesIp", 0xAA, ADDR_A, ADDR_B, ADDR_A, true},
                      ConfirmCase{"matchesNeither", 0xAA, ADDR_A, ADDR_B, ADDR_C, false},
                      ConfirmCase{"zeroAddressesDoNotMatch", 0xAA, 0, 0, ADDR_C, false},
                      ConfirmCase{"onlyThreeOctetsMatch", 0xAA, Ipv4FromOctets(192, 168, 1, 21), 0,
                                  ADDR_A, false}),
    [](const auto& info) { return std::string(info.param.label); });

struct GroupMacCase {
    const char* label;
    std::uint8_t marker;
    MacAddress unitMac;
    bool groupIsUnitMac;
};

void PrintTo(const GroupMacCase& c, std::ostream* os) {
    *os << c.label;
}

class GroupMacTest : public ::testing::TestWithParam<GroupMacCase> {};

// The group MAC is either the record's unit MAC or its own MAC, and each row says which one
// GetGroupMac must return.
TEST_P(GroupMacTest, GroupMac) {
    const GroupMacCase& c = GetParam();
    const MacAddress mac = {0x00, 0x50, 0xC2, 0x01, 0x02, 0x03};
    UnitRecord r;
    r.setMac(mac);
    r.setExtMarker(c.marker);
    r.setUnitMac(c.unitMac);
    EXPECT_EQ(GetGroupMac(r), c.groupIsUnitMac ? c.unitMac : mac);
}

// The unit MAC is used only with marker 0xAA and a non-zero unit MAC; one non-zero byte is enough.
// An all-zero unit MAC, or any other marker, falls back to the record's own MAC.
INSTANTIATE_TEST_SUITE_P(
    Records, GroupMacTest,
    ::testing::Values(GroupMacCase{"markerAndUnitMac", 0xAA, {0, 0x50, 0xC2, 9, 9, 9}, true},
                      GroupMacCase{"markerOneByteSet", 0xAA, {0, 0, 0, 0, 0, 1}, true},
                      GroupMacCase{"markerZeroUnitMac", 0xAA, {0, 0, 0, 0, 0, 0}, false},
                      GroupMacCase{"noMarker", 0x55, {0, 0x50, 0xC2, 9, 9, 9}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The query is "VLMQ", the byte 0x52, then zeros up to 153 bytes. That is the same length as a
// minimal reply, which is why the rejection table includes it.
TEST(BuildTest, QueryIs153Bytes) {
    Bytes expected = {'V', 'L', 'M', 'Q', 0x52};
    expected.resize(153, 0);
    EXPECT_EQ(BuildQuery(), expected);
}

struct TailCase {
    std::uint8_t mac4;
    std::uint8_t mac5;
    bool confirmed;
    MacTail tail;
};

// A MAC tail is the MAC's last two bytes. When the address is unconfirmed, bit 7 of the first byte
// is flipped both ways: 0x12 becomes 0x92 and 0x85 becomes 0x05. The second byte never changes.
TEST(BuildTest, MacTailInvertsBit7WhenNotConfirmed) {
    const TailCase cases[] = {
        {0x12, 0x34, true, {0x12, 0x34}},
        {0x12, 0x34, false, {0x92, 0x34}},
        {0x85, 0xB6, false, {0x05, 0xB6}},
        {0x85, 0xB6, true, {0x85, 0xB6}},
    };
    for (const TailCase& c : cases) {
        UnitRecord r;
        r.setMac({1, 2, 3, 4, c.mac4, c.mac5});
        EXPECT_EQ(MakeMacTail(r, c.confirmed), c.tail) << int(c.mac4) << ' ' << c.confirmed;
    }
}

// A follow-up is "VLM2", the byte 0x56, two bytes per tail in the given order, then five zero
// bytes. An empty list gives 10 bytes.
TEST(BuildTest, FollowUpLayouts) {
    const Bytes empty = {'V', 'L', 'M', '2', 0x56, 0, 0, 0, 0, 0};
    EXPECT_EQ(BuildFollowUp({}), empty);

    const MacTail two[] = {{0x12, 0x34}, {0x92, 0x34}};
    const Bytes withTwo = {'V', 'L', 'M', '2', 0x56, 0x12, 0x34, 0x92, 0x34, 0, 0, 0, 0, 0};
    EXPECT_EQ(BuildFollowUp(two), withTwo);
    // Decoding gives the tails back in the order they were written.
    EXPECT_EQ(DecodeFollowUp(withTwo), std::vector<MacTail>(std::begin(two), std::end(two)));
}

// At most 745 entries are kept: 10 + 2 × 745 = 1500 bytes, the most that fits the 1500-byte limit
// checked below. Entries past that are dropped from the end, and the five zero bytes still close
// the datagram.
TEST(BuildTest, FollowUpKeepsAtMost745Entries) {
    for (std::size_t count : {744u, 745u, 746u, 1000u}) {
        std::vector<MacTail> entries(count);
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        const Bytes datagram = BuildFollowUp(entries);
        const std::size_t kept = std::min<std::size_t>(count, 745);
        EXPECT_EQ(datagram.size(), 10 + 2 * kept) << count;
        EXPECT_LE(datagram.size(), 1500u);
        const auto decoded = DecodeFollowUp(datagram);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, std::vector<MacTail>(entries.begin(), entries.begin() + kept));
        EXPECT_EQ(Bytes(datagram.end() - 5, datagram.end()), Bytes(5, 0));
    }
}

// The relay copy is the datagram unchanged plus the sender's four octets, most significant first:
// 200 bytes become 204, ending in 192, 168, 1, 20.
TEST(BuildTest, RelayCopyAppendsSenderOctets) {
    const Bytes datagram(200, 0x5A);
    const Bytes copy = BuildRelayCopy(datagram, ADDR_A);
    ASSERT_EQ(copy.size(), 204u);
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 200), datagram);
    EXPECT_EQ(Bytes(copy.begin() + 200, copy.end()), (Bytes{192, 168, 1, 20}));
}

// A Wi-Fi record with text in its TFTP file field survives BuildReply and DecodeReply with every
// byte equal, and the text reads back unchanged.
TEST(BuildTest, ReplyRoundTrip) {
    UnitRecord r;
    r.setMac({0, 0x50, 0xC2, 0xAB, 0xCD, 0xEF});
    r.setInterfaceType(INTERFACE_TYPE_WIFI);
    r.setTftpFile("SSID:lab,WEP:secret");
    const auto reply = DecodeReply(BuildReply(r, "unit", "desc", 0x33), ADDR_C);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->record, r);
    EXPECT_EQ(reply->name, "unit");
    EXPECT_EQ(reply->description, "desc");
    EXPECT_EQ(reply->record.tftpFile(), "SSID:lab,WEP:secret");
}

// IsQuery rejects a follow-up, and DecodeFollowUp rejects both a query and a follow-up one byte
// too long. Eleven bytes is not 10 plus whole two-byte entries.
TEST(BuildTest, RecognisesQueryAndFollowUp) {
    EXPECT_TRUE(IsQuery(BuildQuery()));
    EXPECT_FALSE(IsQuery(BuildFollowUp({})));
    EXPECT_FALSE(DecodeFollowUp(BuildQuery()).has_value());
    Bytes odd = BuildFollowUp({});
    odd.push_back(0);
    EXPECT_FALSE(DecodeFollowUp(odd).has_value());
}

// Ipv4FromOctets and Ipv4Octets undo each other, and FormatIpv4 prints plain dotted decimal with
// no zero padding.
TEST(Ipv4Test, OctetsAndText) {
    EXPECT_EQ(Ipv4Octets(Ipv4FromOctets(10, 1, 2, 30)),
              (std::array<std::uint8_t, 4>{10, 1, 2, 30}));
    EXPECT_EQ(FormatIpv4(Ipv4FromOctets(255, 0, 7, 1)), "255.0.7.1");
}

} // namespace
} // namespace lumvard
