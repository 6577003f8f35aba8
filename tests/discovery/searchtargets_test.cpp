// Search targets: only full dotted addresses are taken (as --to and --broadcast take them), and
// a target with no way out of this PC, or no address at all, is named with why.

#include "searchtargets.h"
#include "unitrecord.h"

#include <gtest/gtest.h>

namespace {

using namespace lumvard;

TEST(SearchTargets, OnlyAFullDottedAddressIsAnAddress) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> address;
    } cases[] = {
        {"10.20.0.255", Ipv4FromOctets(10, 20, 0, 255)},
        {"0.0.0.0", Ipv4FromOctets(0, 0, 0, 0)},
        {"255.255.255.255", Ipv4FromOctets(255, 255, 255, 255)},
        {"1.2.3", std::nullopt}, // inet_aton would take it as 1.2.0.3
        {"1.2", std::nullopt},
        {"16909060", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"010.1.2.3", std::nullopt}, // octal to some parsers
        {"0x0a.1.2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDottedIpv4(c.text), c.address) << '"' << c.text << '"';
}

TEST(SearchTargets, ListsSplitAtCommasSpacesAndLines) {
    EXPECT_EQ(SplitTargets("10.20.0.255,10.21.0.7\n 10.22.0.255\r\n\t,,"),
              (std::vector<std::string>{"10.20.0.255", "10.21.0.7", "10.22.0.255"}));
    EXPECT_TRUE(SplitTargets(" ,\n").empty());
}

TEST(SearchTargets, ATargetWithoutAWayOutIsNamedNotSkipped) {
    SearchTargets targets([](std::uint32_t addr) {
        if (Ipv4Octets(addr)[0] == 10 && Ipv4Octets(addr)[1] == 20)
            return RouteAnswer{true, 4, "lan0", {}};
        return RouteAnswer{false, 0, {}, "Network is unreachable"};
    });
    targets.Resolve({"10.20.0.255", "10.30.0.255", "10.20.0.7", "10.20.0.255", "1.2.3"});
    EXPECT_EQ(targets.Reachable(), (std::vector<std::uint32_t>{Ipv4FromOctets(10, 20, 0, 255),
                                                               Ipv4FromOctets(10, 20, 0, 7)}));
    ASSERT_EQ(targets.Refusals().size(), 2u);
    EXPECT_EQ(targets.Note(),
              "Search target 10.30.0.255 is not searched: there is no route to it from any "
              "adapter (Network is unreachable). Search target 1.2.3 is not searched: it is not "
              "an address such as 10.20.0.255.");

    // Checked afresh at each search: a route added since counts.
    SearchTargets all([](std::uint32_t) { return RouteAnswer{true, 4, "lan0", {}}; });
    all.Resolve({"10.30.0.255"});
    EXPECT_EQ(all.Reachable().size(), 1u);
    EXPECT_EQ(all.Note(), "");
}

} // namespace
