// A real broadcast query in a pair of network namespaces made by the test: the simulated units
// answer from their own 192.168 addresses and the unit list shows them with those senders.

#include "netns.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using lh::testsupport::NetnsPair;

// One "ITEM" line of the probe's output: tree depth, state image index, sender address, the
// confirmed flag as 0 or 1, and the label.
struct ItemLine {
    int depth;
    int state;
    std::string sender;
    int confirmed;
    std::string label;
};

// Keeps only lines that start with ITEM and whose four fields parse. The HANDLED summary line and
// any failure text are skipped.
std::vector<ItemLine> ParseItems(const std::string& output) {
    std::vector<ItemLine> items;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        ItemLine item;
        if (!(in >> word) || word != "ITEM" ||
            !(in >> item.depth >> item.state >> item.sender >> item.confirmed))
            continue;
        // Drops the single space before the label, so the label keeps its leading text and its
        // inner double spaces intact.
        in.get();
        std::getline(in, item.label);
        items.push_back(item);
    }
    return items;
}

TEST(DiscoveryNetnsTest, SimulatedUnitsAnswerABroadcastQuery) {
    std::string whyNot;
    // The extra host numbers 10, 20 and 21 match the three interface addresses written in the
    // units file below.
    const auto net = NetnsPair::Create(
        {.prefix = "lvdisc", .subnet = "192.168.77", .secondExtraHosts = {10, 20, 21}}, whyNot);
    // When the namespaces cannot be made, the test is skipped with the reason Create gave, rather
    // than failed.
    if (!net)
        GTEST_SKIP() << whyNot;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("units.json");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One plain unit, and one unit with two interfaces of which the second answers from an
        // address its record does not name.
        out.write(R"({"interfaces": [
            {"address": "192.168.77.10", "name": "alpha", "description": "plain",
             "record": {"mac": "02:50:C2:00:10:01"}},
            {"address": "192.168.77.20", "name": "beta", "description": "eth",
             "record": {"mac": "02:50:C2:00:20:01", "unitMac": "02:50:C2:00:20:00",
                        "extMarker": "0xAA"}},
            {"address": "192.168.77.21", "name": "beta", "description": "wifi",
             "record": {"mac": "02:50:C2:00:20:02", "unitMac": "02:50:C2:00:20:00",
                        "extMarker": "0xAA", "interfaceType": 1, "ipAddress": "10.0.0.21"}}]})");
    }

    QProcess sim;
    // ExecArgv gives the whole command line for running the simulator in the second namespace;
    // element 0 is the program, the rest are its arguments.
    const auto simArgv = net->ExecArgv(NetnsPair::SECOND, UNITSIM_PROGRAM, {file.toStdString()});
    QStringList simArgs;
    for (std::size_t i = 1; i < simArgv.size(); ++i)
        simArgs << QString::fromStdString(simArgv[i]);
    sim.start(QString::fromStdString(simArgv[0]), simArgs);
    ASSERT_TRUE(sim.waitForStarted());
    QString simLog;
    auto readLog = [&] {
        simLog += QString::fromUtf8(sim.readAllStandardOutput());
        simLog += QString::fromUtf8(sim.readAllStandardError());
    };
    // Polls in 50 ms steps, draining the simulator's output each time, until it reports it is
    // listening or exits; the limit is ten seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sim.waitForReadyRead(50);
            readLog();
            return simLog.contains("listening on UDP port 20034") ||
                   sim.state() == QProcess::NotRunning;
        },
        10000));
    // If the simulator exited instead of listening, its collected log explains why.
    ASSERT_TRUE(simLog.contains("listening on UDP port 20034")) << simLog.toStdString();

    std::string output;
    // The probe runs in the first namespace and waits for 3 interfaces. A zero status needs all
    // three listed and every handled datagram relayed.
    const int status = net->Run(NetnsPair::FIRST, {NETNS_PROBE, "3"}, &output);
    std::printf("%s", output.c_str());
    EXPECT_EQ(status, 0) << output;

    const auto items = ParseItems(output);
    // Four lines: alpha as a root, the beta group as a root, and beta's two interfaces as its
    // children.
    ASSERT_EQ(items.size(), 4u) << output;
    // Root items in order of first answer; the group keeps its first interface's label.
    EXPECT_EQ(items[0].depth, 0);
    EXPECT_EQ(items[0].sender, "192.168.77.10");
    EXPECT_EQ(items[0].state, 2);
    // The label pads each octet to three digits, unlike FormatIpv4's sender text.
    EXPECT_EQ(items[0].label, "IP=192.168.077.010  MAC=02:50:C2:00:10:01  alpha  plain");
    EXPECT_EQ(items[1].depth, 0);
    EXPECT_EQ(items[1].state, 1);
    EXPECT_EQ(items[1].label, "IP=192.168.077.020  MAC=02:50:C2:00:20:01  beta  eth");
    EXPECT_EQ(items[2].depth, 1);
    EXPECT_EQ(items[2].sender, "192.168.77.20");
    EXPECT_EQ(items[2].confirmed, 1);
    EXPECT_EQ(items[2].state, 2);
    EXPECT_EQ(items[3].depth, 1);
    EXPECT_EQ(items[3].sender, "192.168.77.21");
    EXPECT_EQ(items[3].confirmed, 0);
    EXPECT_EQ(items[3].state, 5);
    EXPECT_EQ(items[3].label, "IP=010.000.000.021  MAC=02:50:C2:00:20:02  beta  wifi");

    const QRegularExpression counts(QStringLiteral("HANDLED (\\d+) RELAYED (\\d+)"));
    const auto match = counts.match(QString::fromStdString(output));
    ASSERT_TRUE(match.hasMatch());
    // Equal counts mean the probe's relay listener received a copy of every datagram the socket
    // handed on.
    EXPECT_EQ(match.captured(1), match.captured(2)) << "every datagram handed on was relayed";

    // The follow-up listed all three interfaces, so none answers it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            sim.waitForReadyRead(50);
            readLog();
            return simLog.contains("follow-up from 192.168.77.1:20034");
        },
        10000))
        << simLog.toStdString();
    // The simulator sent three replies to the query and none to the follow-up, which already
    // listed all three interfaces.
    EXPECT_TRUE(simLog.contains("query from 192.168.77.1:20034, 3 replies"))
        << simLog.toStdString();
    EXPECT_TRUE(simLog.contains("follow-up from 192.168.77.1:20034, 0 replies"))
        << simLog.toStdString();
    sim.kill();
    sim.waitForFinished();
}

} // namespace
