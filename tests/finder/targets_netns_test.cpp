// A search past a router, in namespaces made here: the PC's one adapter is on 192.168.96.0/24,
// a router there forwards to 10.20.0.0/24 (directed broadcasts too), where two units answer.
// They are found only through a search target (their subnet's broadcast address or a unit's own
// address, on the command line or saved by the window), and a target with no route is named.

#include "hubfixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <set>

namespace {

using hubfixture::FinderRun;
using hubfixture::ToQt;
using lh::testsupport::NetnsHub;
using lh::testsupport::RunCommand;

const char* const NEAR_UNITS = R"({"interfaces": [
  {"address": "192.168.96.2", "name": "router-side", "record": {"mac": "02:50:C2:00:96:02"}}
]})";
const char* const FAR_UNITS = R"({"interfaces": [
  {"address": "10.20.0.7", "name": "far-7", "record": {"mac": "02:50:C2:00:20:07",
   "gateway": "10.20.0.1"}},
  {"address": "10.20.0.8", "name": "far-8", "record": {"mac": "02:50:C2:00:20:08",
   "gateway": "10.20.0.1"}}
]})";

class FinderTargets : public hubfixture::HubFixture {
protected:
    void SetUp() override {
        std::string whyNot;
        hub = NetnsHub::Create({.prefix = "lvreach", .links = {{"192.168.96", {}}}}, whyNot);
        if (!hub)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        // The far subnet's namespace, named after the hub's so that leftovers go with them.
        m_far = hub->Name(0) + "f";
        ASSERT_EQ(RunCommand({"ip", "netns", "add", m_far}), 0);
        m_farMade = true;
        const std::string router = hub->Name(0);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "-n", m_far, "link", "set", "lo", "up"},
            {"ip", "-n", router, "link", "add", "far0", "type", "veth", "peer", "name", "veth0",
             "netns", m_far},
            {"ip", "-n", router, "addr", "add", "10.20.0.1/24", "dev", "far0"},
            {"ip", "-n", router, "link", "set", "far0", "up"},
            {"ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.ip_forward=1"},
            {"ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.conf.all.bc_forwarding=1"},
            {"ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.conf.far0.bc_forwarding=1"},
            // A directed broadcast is forwarded only when the way in allows it too.
            {"ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.conf.veth0.bc_forwarding=1"},
            {"ip", "-n", m_far, "addr", "add", "10.20.0.7/24", "dev", "veth0"},
            {"ip", "-n", m_far, "addr", "add", "10.20.0.8/24", "dev", "veth0"},
            {"ip", "-n", m_far, "link", "set", "veth0", "up"},
            {"ip", "-n", m_far, "route", "add", "default", "via", "10.20.0.1"},
            {"ip", "-n", hub->Name(NetnsHub::HUB), "route", "add", "10.20.0.0/24", "via",
             "192.168.96.2"},
        };
        for (const auto& step : steps) {
            std::string out;
            ASSERT_EQ(RunCommand(step, &out), 0) << step[3] << ": " << out;
        }
        StartSimulator(0, NEAR_UNITS);
        StartFarSimulator();
    }

    void TearDown() override {
        HubFixture::TearDown();
        if (m_farMade)
            RunCommand({"ip", "netns", "delete", m_far});
    }

    void StartFarSimulator() {
        const QString file = dir.filePath(QStringLiteral("far.json"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(FAR_UNITS);
        out.close();
        auto& sim = sims.emplace_back(std::make_unique<QProcess>());
        sim->start("ip", {"netns", "exec", QString::fromStdString(m_far), UNITSIM_PROGRAM, file});
        ASSERT_TRUE(sim->waitForStarted());
        QString log;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                log += QString::fromUtf8(sim->readAll());
                return log.contains("listening on UDP port") ||
                       sim->state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(log.contains("listening on UDP port")) << log.toStdString();
    }

    std::set<QString> Names(const std::vector<std::string>& extra, QByteArray* err = nullptr) {
        std::set<QString> names;
        for (const auto& [name, unit] : SearchJson(extra, err))
            names.insert(name);
        return names;
    }

    std::string m_far;
    bool m_farMade = false;
};

TEST_F(FinderTargets, UnitsPastARouterAreFoundOnlyThroughASearchTarget) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::set<QString> found;
    } cases[] = {
        {"the broadcast alone", {}, {"router-side"}},
        {"the far subnet's broadcast", {"--to", "10.20.0.255"}, {"router-side", "far-7", "far-8"}},
        // One simulator plays both far units: a query to either address reaches both.
        {"one unit's address", {"--to", "10.20.0.8"}, {"router-side", "far-7", "far-8"}},
        {"both units, repeated",
         {"--to", "10.20.0.7", "--to", "10.20.0.8"},
         {"router-side", "far-7", "far-8"}},
        {"a subnet with nobody on it", {"--to", "192.168.96.255"}, {"router-side"}},
    };
    for (const auto& c : cases) {
        QByteArray err;
        EXPECT_EQ(Names(c.args, &err), c.found) << c.what << ": " << err.toStdString();
    }

    // The far units answered through lan0, the adapter facing the router.
    auto units = SearchJson({"--to", "10.20.0.255"});
    EXPECT_EQ(units["far-7"]["adapter"].toObject()["name"].toString(), "lan0");
    EXPECT_EQ(units["far-7"]["sender"].toString(), "10.20.0.7");
}

TEST_F(FinderTargets, SavedTargetsAreSearchedAndATargetWithoutARouteIsNamed) {
    QDir().mkpath(dir.filePath("config/Velmora"));
    QFile ini(dir.filePath("config/Velmora/Lumvard.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Search]\nTargets=10.20.0.255, 10.30.0.255\n");
    ini.close();

    QByteArray err;
    EXPECT_EQ(Names({}, &err), (std::set<QString>{"router-side", "far-7", "far-8"}));
    EXPECT_EQ(err.toStdString(), "Search target 10.30.0.255 is not searched: there is no route to "
                                 "it from any adapter (Network is unreachable).\n");
    // --to stands instead of the saved targets for one run.
    EXPECT_EQ(Names({"--to", "10.20.0.7"}, &err),
              (std::set<QString>{"router-side", "far-7", "far-8"}));
    EXPECT_EQ(err, "");

    // Nobody answers on another port: the sentence names what was searched and what was not.
    const FinderRun nobody = Finder({"--list", "--port", "20999"});
    EXPECT_EQ(nobody.status, 0);
    EXPECT_EQ(nobody.err.toStdString(),
              "No unit answered. Searched on lan0 192.168.96.1/24. Searched at 10.20.0.255. Search "
              "target 10.30.0.255 is not searched: there is no route to it from any adapter "
              "(Network is unreachable).\n");
}

} // namespace
