// A PC with two adapters on two subnets, its default route on the first, as in namespaces made
// here: one search must reach the units behind both, say where each answered, explain the one
// configured for another subnet, and explain an empty result.

#include "hubfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

using hubfixture::FinderRun;
using lh::testsupport::NetnsHub;

const char* const NORTH_UNITS = R"({"interfaces": [
  {"address": "192.168.81.10", "name": "north", "record": {"mac": "02:50:C2:00:81:10"}}
]})";
// The second unit answers from its own address, which is on another subnet than the link's.
const char* const SOUTH_UNITS = R"({"interfaces": [
  {"address": "192.168.82.20", "name": "south", "record": {"mac": "02:50:C2:00:82:20"}},
  {"address": "172.20.4.9", "name": "stray",
   "record": {"mac": "02:50:C2:00:82:30", "netMask": "255.255.0.0"}}
]})";

class FinderAdapters : public hubfixture::HubFixture {
protected:
    void SetUp() override {
        std::string whyNot;
        hub = NetnsHub::Create({.prefix = "lvfad",
                                .links = {{"192.168.81", {"192.168.81.10/24"}},
                                          {"192.168.82", {"192.168.82.20/24", "172.20.4.9/16"}}},
                                .defaultRouteLink = 0},
                               whyNot);
        if (!hub)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        StartSimulator(0, NORTH_UNITS);
        StartSimulator(1, SOUTH_UNITS);
    }
};

void ExpectAdapter(const QJsonObject& unit, const char* name, const char* address) {
    const QJsonObject adapter = unit["adapter"].toObject();
    EXPECT_EQ(adapter["name"].toString(), name) << unit["name"].toString().toStdString();
    EXPECT_EQ(adapter["address"].toString(), address);
    EXPECT_EQ(adapter["prefixLength"].toInt(), 24);
}

TEST_F(FinderAdapters, FindsTheUnitsBehindBothAdaptersAndExplainsTheStrayOne) {
    auto units = SearchJson();
    ASSERT_EQ(units.size(), 3u);
    ExpectAdapter(units["north"], "lan0", "192.168.81.1");
    ExpectAdapter(units["south"], "lan1", "192.168.82.1");
    ExpectAdapter(units["stray"], "lan1", "192.168.82.1");
    EXPECT_FALSE(units["north"].contains("hint"));
    EXPECT_FALSE(units["south"].contains("hint"));
    EXPECT_EQ(units["stray"]["hint"].toString(),
              "configured for 172.20.4.9/16, which is not on lan1 (192.168.82.0/24): give lan1 "
              "an address in 172.20.0.0/16, or change the unit's address");

    // Without a default route every adapter is still searched.
    ASSERT_EQ(hub->Run(NetnsHub::HUB, {"ip", "route", "del", "default"}), 0);
    units = SearchJson();
    EXPECT_EQ(units.size(), 3u);
    EXPECT_TRUE(units.count("north") && units.count("south"));
    // 255.255.255.255, the default, named on the command line means the same.
    units = SearchJson({"--broadcast", "255.255.255.255"});
    EXPECT_EQ(units.size(), 3u);
    // One routed send to another address has nowhere to go then, and says so.
    const FinderRun routed = Finder({"--list", "--broadcast", "10.200.0.255"});
    EXPECT_EQ(routed.status, 0);
    EXPECT_EQ(routed.out, "");
    EXPECT_TRUE(routed.err.startsWith("No unit answered. Searched at 10.200.0.255 (sending "
                                      "failed: "))
        << routed.err.toStdString();
}

TEST_F(FinderAdapters, AdapterOptionLimitsTheSearchAndRefusesUnknownNames) {
    const auto units = SearchJson({"--adapter", "lan1"});
    EXPECT_EQ(units.size(), 2u);
    EXPECT_FALSE(units.count("north"));

    // An adapter that is up but has no IPv4 address is not one that does not exist.
    ASSERT_EQ(hub->Run(NetnsHub::HUB,
                       {"ip", "link", "add", "bare0", "type", "veth", "peer", "name", "bare1"}),
              0);
    ASSERT_EQ(hub->Run(NetnsHub::HUB, {"ip", "link", "set", "bare0", "up"}), 0);
    const struct {
        const char* name;
        const char* why;
    } refused[] = {
        {"wlan9", "it does not exist"},
        {"bare0", "it has no IPv4 address"},
    };
    for (const auto& r : refused) {
        const FinderRun run = Finder({"--list", "--adapter", r.name});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot search on adapter '%1': %2 (adapters "
                                                    "to search on: lan0, lan1)")
                                         .arg(r.name, r.why)
                                         .toUtf8()))
            << run.err.toStdString();
    }
}

TEST_F(FinderAdapters, AnEmptyResultNamesTheAdaptersSearched) {
    // Nobody listens on this port.
    const FinderRun run = Finder({"--list", "--port", "20999"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.toStdString(), "No unit answered. Searched on lan0 192.168.81.1/24, lan1 "
                                     "192.168.82.1/24.\n");
}

} // namespace
