// The subnet rules as tables: prefix from mask, host in subnet, and the hint's cases.

#include "subnetrules.h"
#include "unitlist.h"

#include <gtest/gtest.h>

namespace lumvard {
namespace {

// Shorthand so the tables read as dotted quads: a.b.c.d in that order.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return Ipv4FromOctets(a, b, c, d);
}

TEST(SubnetRules, PrefixFromMask) {
    const struct {
        std::uint32_t mask;
        std::optional<int> prefix;
    } cases[] = {
        {Ip(255, 255, 255, 0), 24},
        {Ip(255, 255, 0, 0), 16},
        {Ip(255, 255, 255, 255), 32},
        {Ip(255, 255, 255, 252), 30},
        {Ip(255, 255, 240, 0), 20},
        {Ip(128, 0, 0, 0), 1},
        {Ip(0, 0, 0, 0), 0},
        {Ip(255, 0, 255, 0), std::nullopt},
        {Ip(0, 255, 255, 255), std::nullopt},
        {Ip(255, 255, 255, 1), std::nullopt},
    };
    // For each mask with a prefix, MaskFromPrefix must give the same mask back, so the two are
    // checked as inverses from /0 to /32.
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixFromMask(c.mask), c.prefix) << FormatIpv4(c.mask);
        if (c.prefix)
            EXPECT_EQ(MaskFromPrefix(*c.prefix), c.mask) << *c.prefix;
    }
}

TEST(SubnetRules, HostInSubnet) {
    const struct {
        std::uint32_t host;
        std::uint32_t subnet;
        int prefix;
        bool inside;
    } cases[] = {
        {Ip(192, 168, 10, 77), Ip(192, 168, 10, 1), 24, true},
        {Ip(192, 168, 11, 77), Ip(192, 168, 10, 1), 24, false},
        {Ip(192, 168, 11, 77), Ip(192, 168, 10, 1), 23, true},
        {Ip(192, 168, 12, 77), Ip(192, 168, 10, 1), 23, false},
        {Ip(172, 20, 4, 9), Ip(172, 20, 200, 1), 16, true},
        {Ip(10, 0, 0, 1), Ip(10, 0, 0, 1), 32, true},
        {Ip(10, 0, 0, 2), Ip(10, 0, 0, 1), 32, false},
        {Ip(8, 8, 8, 8), Ip(10, 0, 0, 1), 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InSubnet(c.host, c.subnet, c.prefix), c.inside)
            << FormatIpv4(c.host) << " in " << FormatIpv4(c.subnet) << "/" << c.prefix;
}

// An empty hint means nothing is wrong; otherwise the hint says what is wrong and what to do. ethB
// carries two subnets in addresses, and the hint lists both. ethC is a /32 link, whose peer counts
// as on it. A default Adapter leaves the subnet unjudged, yet a sender other than the configured
// address is still reported. No configured address, or a sender equal to the second address, gives
// no hint. With a mask that has no prefix, the hint shows the mask and cannot name a subnet to
// give the adapter. The unit's own /16 mask does not matter while its address lies in the
// adapter's /24.
TEST(SubnetRules, HintSaysWhatIsWrongAndWhatToDo) {
    const Adapter enp3s0{"enp3s0", 3, Ip(192, 168, 10, 1), 24, true};
    const Adapter unknown;
    Adapter ethB{"ethB", 4, Ip(192, 168, 10, 1), 24, true};
    ethB.addresses = {{Ip(192, 168, 10, 1), 24}, {Ip(172, 16, 5, 1), 24}};
    const Adapter ethC{"ethC", 5, Ip(10, 99, 0, 1), 32, true};
    const struct {
        const char* what;
        std::uint32_t configured;
        std::uint32_t mask;
        std::uint32_t second;
        std::uint32_t sender;
        Adapter adapter;
        std::string hint;
    } cases[] = {
        {"on the subnet", Ip(192, 168, 10, 30), Ip(255, 255, 255, 0), 0, Ip(192, 168, 10, 30),
         enp3s0, ""},
        {"on the subnet with another own mask", Ip(192, 168, 10, 30), Ip(255, 255, 0, 0), 0,
         Ip(192, 168, 10, 30), enp3s0, ""},
        {"answered from its second address", Ip(192, 168, 10, 30), Ip(255, 255, 255, 0),
         Ip(192, 168, 10, 31), Ip(192, 168, 10, 31), enp3s0, ""},
        {"no configured address", 0, 0, 0, Ip(192, 168, 10, 30), enp3s0, ""},
        {"other subnet", Ip(172, 20, 4, 9), Ip(255, 255, 0, 0), 0, Ip(172, 20, 4, 9), enp3s0,
         "configured for 172.20.4.9/16, which is not on enp3s0 (192.168.10.0/24): give enp3s0 an "
         "address in 172.20.0.0/16, or change the unit's address"},
        {"other subnet, invalid mask", Ip(172, 20, 4, 9), Ip(255, 0, 255, 0), 0, Ip(172, 20, 4, 9),
         enp3s0,
         "configured for 172.20.4.9 (net mask 255.0.255.0), which is not on enp3s0 "
         "(192.168.10.0/24): give enp3s0 an address in the unit's subnet, or change the unit's "
         "address"},
        {"answered from another address on the subnet", Ip(192, 168, 10, 10), Ip(255, 255, 255, 0),
         0, Ip(192, 168, 10, 30), enp3s0,
         "answered from 192.168.10.30, not from its configured address 192.168.10.10/24: reach "
         "it at 192.168.10.30 for now, or correct the unit's address"},
        {"answered elsewhere, configured for another subnet", Ip(10, 77, 1, 10),
         Ip(255, 255, 255, 0), 0, Ip(192, 168, 10, 30), enp3s0,
         "answered from 192.168.10.30, not from its configured address 10.77.1.10/24, which is "
         "not on enp3s0 (192.168.10.0/24): give enp3s0 an address in 10.77.1.0/24, or change the "
         "unit's address"},
        {"adapter not known: the subnet is not judged", Ip(172, 20, 4, 9), Ip(255, 255, 0, 0), 0,
         Ip(172, 20, 4, 9), unknown, ""},
        {"adapter not known, answered elsewhere", Ip(10, 77, 1, 10), Ip(255, 255, 255, 0), 0,
         Ip(10, 77, 1, 30), unknown,
         "answered from 10.77.1.30, not from its configured address 10.77.1.10/24: reach it at "
         "10.77.1.30 for now, or correct the unit's address"},
        {"in the adapter's second subnet", Ip(172, 16, 5, 9), Ip(255, 255, 255, 0), 0,
         Ip(172, 16, 5, 9), ethB, ""},
        {"in neither subnet", Ip(10, 1, 1, 9), Ip(255, 255, 255, 0), 0, Ip(10, 1, 1, 9), ethB,
         "configured for 10.1.1.9/24, which is not on ethB (192.168.10.0/24, 172.16.5.0/24): "
         "give ethB an address in 10.1.1.0/24, or change the unit's address"},
        {"the peer of a /32 link", Ip(10, 99, 0, 2), Ip(255, 255, 255, 255), 0, Ip(10, 99, 0, 2),
         ethC, ""},
    };
    // The cases vary only the configured address, mask and second address of the record, along
    // with the sender and the adapter.
    for (const auto& c : cases) {
        UnitRecord record;
        record.setIpAddress(c.configured);
        record.setNetMask(c.mask);
        record.setSecondAddress(c.second);
        EXPECT_EQ(SubnetHint(record, c.sender, c.adapter), c.hint) << c.what;
    }
}

// Controls with a C escape show as one (\n, \t, \r, \e for ESC). All others show as uppercase
// \xHH, including NUL, DEL and C1 0x9B. Text that is wholly valid UTF-8 is kept. A single invalid
// byte makes the whole string read as Latin-1, so the valid ü in the "Küche \xfc" case is turned
// into two characters. Overlong, cut and surrogate sequences count as invalid. Under Latin-1,
// bytes 0x80 to 0x9F are C1 controls and are escaped: "cut \xe2\x82" becomes â followed by \x82.
TEST(SubnetRules, TextsAreDecodedAndControlCharactersShownEscaped) {
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {"plain name", "plain name"},
        {"two\nlines", "two\\nlines"},
        {"tab\there\r", "tab\\there\\r"},
        {"\x1b[31mred\a", "\\e[31mred\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f c1\x9b", "del\\x7F c1\\x9B"},
        // UTF-8 stays as it is; text that is not valid UTF-8 is read as Latin-1.
        {"K\xc3\xbc"
         "che",
         "K\xc3\xbc"
         "che"},
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"Gr\xfc\xdf"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"K\xc3\xbc"
         "che \xfc",
         "K\xc3\x83\xc2\xbc"
         "che \xc3\xbc"}, // one stray byte: all Latin-1
        {"c1 \xc2\x9b in UTF-8", "c1 \\x9B in UTF-8"},
        {"overlong \xc0\xaf", "overlong \xc3\x80\xc2\xaf"},
        {"cut \xe2\x82", "cut \xc3\xa2\\x82"},
        {"surrogate \xed\xa0\x80", "surrogate \xc3\xad\xc2\xa0\\x80"},
    };
    // Compared as byte strings, so the expected UTF-8 must match byte for byte, not merely display
    // alike.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.raw), c.shown);
}

} // namespace
} // namespace lumvard
