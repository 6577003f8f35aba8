// A field engineer's bench, in namespaces made here: a PC with a cable to a rack (units with a
// copied MAC, two MACs on one IP, a unit in the adapter's second subnet), a /32 point-to-point
// link to one unit, an adapter that is down and one without carrier. One search must list every
// unit, flag the copies, give no hint where the unit can be reached, and say what it left out.

#include "hubfixture.h"

#include <QDir>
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

const char* const RACK_UNITS = R"({"interfaces": [
  {"address": "192.168.91.90", "name": "clone-1", "record": {"mac": "02:50:C2:00:0A:99"}},
  {"address": "192.168.91.91", "name": "clone-2", "record": {"mac": "02:50:C2:00:0A:99"}},
  {"address": "192.168.91.50", "name": "twin-a", "record": {"mac": "02:50:C2:00:50:0A"}},
  {"address": "192.168.91.50", "name": "twin-b", "record": {"mac": "02:50:C2:00:50:0B"}},
  {"address": "172.16.5.9", "name": "second-subnet", "record": {"mac": "02:50:C2:00:05:09"}}
]})";
const char* const PEER_UNITS = R"({"interfaces": [
  {"address": "10.99.0.2", "name": "peer",
   "record": {"mac": "02:50:C2:00:99:02", "netMask": "255.255.255.255"}}
]})";

class FinderBench : public hubfixture::HubFixture {
protected:
    void SetUp() override {
        std::string whyNot;
        hub = NetnsHub::Create({.prefix = "lvbench",
                                .links = {{"192.168.91",
                                           {"192.168.91.90/24", "192.168.91.91/24",
                                            "192.168.91.50/24", "172.16.5.9/24"}},
                                          {"192.168.92", {}},
                                          {"192.168.93", {}},
                                          {"192.168.94", {}}},
                                .defaultRouteLink = -1},
                               whyNot);
        if (!hub)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        // lan0 has a second subnet; lan1 is a /32 link to its peer; lan2 is down; lan3 has
        // no carrier (the far end is down).
        const std::vector<std::vector<std::string>> hubSteps = {
            {"ip", "addr", "add", "172.16.5.1/24", "dev", "lan0"},
            {"ip", "addr", "flush", "dev", "lan1"},
            {"ip", "addr", "add", "10.99.0.1/32", "peer", "10.99.0.2/32", "dev", "lan1"},
            {"ip", "link", "set", "lan2", "down"},
        };
        for (const auto& step : hubSteps)
            ASSERT_EQ(hub->Run(NetnsHub::HUB, step), 0) << step[3];
        ASSERT_EQ(hub->Run(1, {"ip", "addr", "flush", "dev", "veth0"}), 0);
        ASSERT_EQ(hub->Run(1, {"ip", "addr", "add", "10.99.0.2/32", "peer", "10.99.0.1/32", "dev",
                               "veth0"}),
                  0);
        ASSERT_EQ(hub->Run(3, {"ip", "link", "set", "veth0", "down"}), 0);
        StartSimulator(0, RACK_UNITS);
        StartSimulator(1, PEER_UNITS);
    }
};

TEST_F(FinderBench, EveryUnitIsListedCopiesFlaggedAndReachableUnitsGetNoHint) {
    QByteArray err;
    auto units = SearchJson({}, &err);
    ASSERT_EQ(units.size(), 6u) << err.toStdString();

    const struct {
        const char* name;
        const char* adapter;
        const char* state;
        const char* hint; // nullptr: none
        const char* sameMacAs;
        const char* sameAddressAs;
    } expected[] = {
        {"clone-1", "lan0", "ok; same MAC as 192.168.91.91",
         "same MAC as 192.168.91.91 (clone-2): give each unit a MAC address of its own",
         "192.168.91.91", nullptr},
        {"clone-2", "lan0", "ok; same MAC as 192.168.91.90",
         "same MAC as 192.168.91.90 (clone-1): give each unit a MAC address of its own",
         "192.168.91.90", nullptr},
        {"twin-a", "lan0", "ok; same IP as 02:50:C2:00:50:0B",
         "same IP as 02:50:C2:00:50:0B (twin-b): give each unit an address of its own", nullptr,
         "02:50:C2:00:50:0B"},
        {"twin-b", "lan0", "ok; same IP as 02:50:C2:00:50:0A",
         "same IP as 02:50:C2:00:50:0A (twin-a): give each unit an address of its own", nullptr,
         "02:50:C2:00:50:0A"},
        {"second-subnet", "lan0", "ok", nullptr, nullptr, nullptr},
        {"peer", "lan1", "ok", nullptr, nullptr, nullptr},
    };
    for (const auto& e : expected) {
        const QJsonObject unit = units[e.name];
        EXPECT_EQ(unit["adapter"].toObject()["name"].toString(), e.adapter) << e.name;
        EXPECT_EQ(unit["state"].toString(), e.state) << e.name;
        EXPECT_EQ(unit["hint"].toString(), e.hint ? e.hint : "") << e.name;
        EXPECT_EQ(unit.contains("hint"), e.hint != nullptr) << e.name;
        EXPECT_EQ(unit["sameMacAs"].toArray(), e.sameMacAs ? QJsonArray{e.sameMacAs} : QJsonArray{})
            << e.name;
        EXPECT_EQ(unit["sameAddressAs"].toArray(),
                  e.sameAddressAs ? QJsonArray{e.sameAddressAs} : QJsonArray{})
            << e.name;
    }
    // Both addresses of lan0; the peer link's own.
    EXPECT_EQ(units["second-subnet"]["adapter"].toObject()["addresses"].toArray(),
              (QJsonArray{QJsonObject{{"address", "192.168.91.1"}, {"prefixLength", 24}},
                          QJsonObject{{"address", "172.16.5.1"}, {"prefixLength", 24}}}));
    // The adapter's address is the one on the unit's subnet.
    EXPECT_EQ(units["second-subnet"]["adapter"].toObject()["address"].toString(), "172.16.5.1");
    EXPECT_EQ(units["clone-1"]["adapter"].toObject()["address"].toString(), "192.168.91.1");
    EXPECT_EQ(units["peer"]["adapter"].toObject()["prefixLength"].toInt(), 32);
    EXPECT_EQ(units["peer"]["stateImage"].toInt(), 2);

    // The down adapter is not searched; the one without carrier is, and the search says so.
    EXPECT_TRUE(err.contains("lan3 has no carrier")) << err.toStdString();
    const FinderRun nobody = Finder({"--list", "--port", "20999"});
    EXPECT_EQ(nobody.status, 0);
    EXPECT_TRUE(nobody.err.contains("No unit answered. Searched on lan0 192.168.91.1/24 and "
                                    "172.16.5.1/24, lan1 10.99.0.1/32, lan3 192.168.94.1/24 (no "
                                    "carrier)."))
        << nobody.err.toStdString();

    const FinderRun csv = Finder({"--list", "--csv"});
    EXPECT_TRUE(csv.out.contains(",172.16.5.9,yes,lan0,172.16.5.1,")) << csv.out.toStdString();

    const FinderRun text = Finder({"--list"});
    EXPECT_TRUE(text.out.contains(
        "IP=192.168.91.91  MAC=02:50:C2:00:0A:99  clone-2  Simulated unit  [same MAC "
        "as 192.168.91.90]\n"))
        << text.out.toStdString();
}

TEST_F(FinderBench, ListFollowsTheWindowsAdapterChoiceAndExplainsRefusedAdapters) {
    QDir().mkpath(dir.filePath("config/Velmora"));
    QFile ini(dir.filePath("config/Velmora/Lumvard.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Search]\nSkippedAdapters=lan1\n");
    ini.close();

    QByteArray err;
    auto units = SearchJson({}, &err);
    EXPECT_EQ(units.size(), 5u);
    EXPECT_FALSE(units.count("peer"));
    EXPECT_TRUE(err.contains("Not searched: lan1 10.99.0.1/32 (unticked under \"Search on\"; "
                             "--adapter NAME searches it)."))
        << err.toStdString();
    // Named on the command line, it is searched whatever the window's choice.
    units = SearchJson({"--adapter", "lan1"});
    EXPECT_EQ(units.size(), 1u);
    EXPECT_TRUE(units.count("peer"));

    const FinderRun down = Finder({"--list", "--adapter", "lan2"});
    EXPECT_EQ(down.status, 2);
    EXPECT_TRUE(down.err.contains("cannot search on adapter 'lan2': it is down (adapters to "
                                  "search on: lan0, lan1, lan3)"))
        << down.err.toStdString();
}

} // namespace
