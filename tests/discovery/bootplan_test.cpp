// What the boot-file check decides before it sends anything, as a table: no file, a WiFi
// interface, no server, addresses no unit can boot from, and where the server lies from the
// adapter the unit answered on.

#include "bootplan.h"

#include <gtest/gtest.h>

namespace {

using namespace lumvard;

// Lets the table spell each address as four octets; the value comes from Ipv4FromOctets, the same
// form the plan's server and source fields hold.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return Ipv4FromOctets(a, b, c, d);
}

const Adapter LAN0{"lan0", 4, Ip(192, 168, 81, 1), 24, true};
const Adapter LAN1{"lan1", 5, Ip(192, 168, 82, 1), 24, true};
// Two subnets on one adapter, the first one listed first.
const Adapter LAN2{"lan2", 6,    Ip(192, 168, 10, 1),
                   24,     true, {{Ip(192, 168, 10, 1), 24}, {Ip(192, 168, 20, 1), 24}}};

// This PC: lan0 and lan1; 10.50.0.0/16 is routed through a gateway on lan0, nothing else is.
LocalHost Host() {
    LocalHost host;
    host.adapters = {LAN0, LAN1};
    // The addresses and addressAdapterNames lists run in parallel, so the n-th name owns the n-th
    // address; lan2 owns two of them although it is not among the adapters.
    host.addresses = {Ip(127, 0, 0, 1), LAN0.address, LAN1.address, Ip(192, 168, 10, 1),
                      Ip(192, 168, 20, 1)};
    host.addressAdapterNames = {"lo", "lan0", "lan1", "lan2", "lan2"};
    // Routes are chosen by leading octets: 10.50.x.x leaves by lan0, and 192.168.82.x and 172.x
    // leave by lan1. Any other address gets no route, and its error text appears in parentheses in
    // the expected reasons.
    host.route = [](std::uint32_t addr) {
        const auto o = Ipv4Octets(addr);
        if (o[0] == 10 && o[1] == 50)
            return RouteAnswer{true, LAN0.index, "lan0", {}};
        if (o[0] == 192 && o[1] == 168 && o[2] == 82)
            return RouteAnswer{true, LAN1.index, "lan1", {}};
        if (o[0] == 172)
            return RouteAnswer{true, LAN1.index, "lan1", {}};
        return RouteAnswer{false, 0, {}, "Network is unreachable"};
    };
    return host;
}

// The reason is empty for Checking cases, while source and thisPc give the expected request. A
// source of 0 means no source address was chosen.
struct PlanCase {
    const char* what;
    std::uint32_t server;
    const char* file;
    std::uint8_t interfaceType;
    Adapter adapter;
    BootCheckState answer; // Checking: the plan sends a request
    const char* reason;
    std::uint32_t source;
    bool thisPc;
};

TEST(BootPlan, DecidesWhatToAskAndFromWhere) {
    const std::vector<PlanCase> cases = {
        {"on the unit's subnet", Ip(192, 168, 81, 2), "a.bin", 0, LAN0, BootCheckState::Checking,
         "", LAN0.address, false},
        {"this PC on the unit's adapter", LAN0.address, "a.bin", 2, LAN0, BootCheckState::Checking,
         "", LAN0.address, true},
        {"through a gateway on the unit's link", Ip(10, 50, 3, 4), "a.bin", 0, LAN0,
         BootCheckState::Checking, "", LAN0.address, false},
        {"no file", Ip(192, 168, 81, 2), "", 0, LAN0, BootCheckState::NoFile, "", 0, false},
        {"a WiFi interface's settings are never sent", Ip(192, 168, 81, 2), "SSID:roof,WEP:secret",
         1, LAN0, BootCheckState::NoFile, "a WiFi interface: the field holds its WiFi settings", 0,
         false},
        {"no server", 0, "a.bin", 0, LAN0, BootCheckState::NoServer, "", 0, false},
        {"limited broadcast", 0xFFFFFFFFu, "a.bin", 0, LAN0, BootCheckState::NotReachable,
         "it is the broadcast address, not a server's", 0, false},
        {"the subnet's broadcast", Ip(192, 168, 81, 255), "a.bin", 0, LAN0,
         BootCheckState::NotReachable,
         "it is the broadcast address of the subnet 192.168.81.0/24, not a server's", 0, false},
        {"the subnet's own address", Ip(192, 168, 81, 0), "a.bin", 0, LAN0,
         BootCheckState::NotReachable,
         "it is the address of the subnet 192.168.81.0/24, not a server's", 0, false},
        {"multicast", Ip(224, 0, 0, 1), "a.bin", 0, LAN0, BootCheckState::NotReachable,
         "it is a multicast address, not a server's", 0, false},
        {"loopback", Ip(127, 0, 0, 1), "a.bin", 0, LAN0, BootCheckState::NotReachable,
         "it is a loopback address: the unit would ask itself", 0, false},
        {"off every subnet, no route", Ip(10, 99, 0, 5), "a.bin", 0, LAN0,
         BootCheckState::NotReachable,
         "it is not on lan0 (192.168.81.0/24) and there is no route to it (Network is "
         "unreachable)",
         0, false},
        {"routed out of another adapter", Ip(172, 20, 0, 5), "a.bin", 0, LAN0,
         BootCheckState::NotReachable,
         "it is not on lan0 (192.168.81.0/24) and the route to it leaves by lan1", 0, false},
        {"this PC, but on the other adapter", LAN1.address, "a.bin", 0, LAN0,
         BootCheckState::NotReachable,
         "it is this PC's address on lan1, which is not on lan0 (192.168.81.0/24) where the "
         "unit is",
         0, true},
        {"this PC on the adapter's second subnet", Ip(192, 168, 20, 1), "a.bin", 0, LAN2,
         BootCheckState::Checking, "", Ip(192, 168, 20, 1), true},
        {"a server on the adapter's second subnet", Ip(192, 168, 20, 7), "a.bin", 0, LAN2,
         BootCheckState::Checking, "", Ip(192, 168, 20, 1), false},
        {"the broadcast address of the adapter's second subnet", Ip(192, 168, 20, 255), "a.bin", 0,
         LAN2, BootCheckState::NotReachable,
         "it is the broadcast address of the subnet 192.168.20.0/24, not a server's", 0, false},
        {"off both subnets of the adapter", Ip(10, 99, 0, 5), "a.bin", 0, LAN2,
         BootCheckState::NotReachable,
         "it is not on lan2 (192.168.10.0/24 and 192.168.20.0/24) and there is no route to it "
         "(Network is unreachable)",
         0, false},
        {"adapter not known: routed", Ip(192, 168, 82, 9), "a.bin", 0, Adapter{},
         BootCheckState::Checking, "", 0, false},
        {"adapter not known: no route", Ip(10, 99, 0, 5), "a.bin", 0, Adapter{},
         BootCheckState::NotReachable, "there is no route to it (Network is unreachable)", 0,
         false},
    };
    const LocalHost host = Host();
    // SCOPED_TRACE names the failing case in every failure message, since all the cases share one
    // test.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        UnitRecord record;
        record.setTftpServer(c.server);
        record.setTftpFile(c.file);
        record.setInterfaceType(c.interfaceType);
        // The plan is decided from the record's server, file and interface type, the adapter the
        // unit answered on, and the host's adapters, addresses and routes.
        const BootPlan plan = PlanBootCheck(record, c.adapter, host);
        if (c.answer == BootCheckState::Checking) {
            // The streamed message is built only when the assertion fails, which is when answer
            // holds a value, so reading its reason there is valid.
            ASSERT_FALSE(plan.answer.has_value()) << plan.answer->reason;
            EXPECT_EQ(plan.request.server, c.server);
            EXPECT_EQ(plan.request.file, c.file);
            EXPECT_EQ(plan.sourceAddress, c.source);
            EXPECT_EQ(plan.request.thisPc, c.thisPc);
            // For the Adapter{} cases, this expects the default adapter name to be carried through
            // even though a request is made.
            EXPECT_EQ(plan.request.adapter, c.adapter.name);
            continue;
        }
        ASSERT_TRUE(plan.answer.has_value());
        EXPECT_EQ(plan.answer->state, c.answer);
        EXPECT_EQ(plan.answer->reason, c.reason);
        // thisPc is reported even when the answer refuses, as in the case where this PC's lan1
        // address is named but the unit sits on lan0.
        EXPECT_EQ(plan.answer->thisPc, c.thisPc);
        // The WiFi key must not even reach the exports.
        EXPECT_EQ(plan.answer->file.find("WEP"), std::string::npos);
    }
}

} // namespace
