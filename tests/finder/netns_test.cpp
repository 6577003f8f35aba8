// The finder's list mode against simulated units, in a pair of network namespaces made here:
// the printed tree, the relay copies on 127.0.0.1:20035, and a second finder on the same port.

#include "netns.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using lh::testsupport::NetnsPair;

// Creates sockets inside a named namespace: the thread enters it for the scope's lifetime.
// Sockets keep the namespace they were created in.
class EnterNamespace {
public:
    // Opens the thread's current network namespace first, so the destructor has something to
    // return to.
    explicit EnterNamespace(const std::string& name)
        : m_self(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        // Entered is true only when both handles opened and setns switched this thread. A missing
        // /run/netns entry or a failed setns leaves the thread where it was.
        m_entered = m_self >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        // Once setns has switched, the handle to the target is no longer needed, so it is closed
        // whatever the result.
        if (target >= 0)
            ::close(target);
    }
    // Switches back only when the constructor actually switched, then closes the saved handle if
    // it was opened.
    ~EnterNamespace() {
        if (m_entered)
            ::setns(m_self, CLONE_NEWNET);
        if (m_self >= 0)
            ::close(m_self);
    }
    bool Entered() const { return m_entered; }

private:
    // Handle to the thread's original namespace, or -1 if it could not be opened.
    int m_self;
    bool m_entered = false;
};

// Converts the argv that ExecArgv builds into the QStringList form that QProcess::start takes.
QStringList ToQt(const std::vector<std::string>& argv) {
    QStringList list;
    for (const std::string& arg : argv)
        list << QString::fromStdString(arg);
    return list;
}

// Plain unit, a group of two (one interface answering from an address its record does not
// name), a group of three, a WiFi unit, and a unit whose record names another address.
const char* const UNITS = R"({"interfaces": [
  {"address": "192.168.78.10", "name": "alpha", "description": "plain",
   "record": {"mac": "02:50:C2:00:10:01"}},
  {"address": "192.168.78.20", "name": "beta", "description": "eth",
   "record": {"mac": "02:50:C2:00:20:01", "unitMac": "02:50:C2:00:20:00", "extMarker": "0xAA"}},
  {"address": "192.168.78.21", "name": "beta", "description": "wifi",
   "record": {"mac": "02:50:C2:00:20:02", "unitMac": "02:50:C2:00:20:00", "extMarker": "0xAA",
              "interfaceType": 1, "ipAddress": "10.0.0.21"}},
  {"address": "192.168.78.30", "name": "gamma", "description": "port 1",
   "record": {"mac": "02:50:C2:00:30:01", "unitMac": "02:50:C2:00:30:00", "extMarker": "0xAA"}},
  {"address": "192.168.78.31", "name": "gamma", "description": "port 2",
   "record": {"mac": "02:50:C2:00:30:02", "unitMac": "02:50:C2:00:30:00", "extMarker": "0xAA"}},
  {"address": "192.168.78.32", "name": "gamma", "description": "port 3",
   "record": {"mac": "02:50:C2:00:30:03", "unitMac": "02:50:C2:00:30:00", "extMarker": "0xAA"}},
  {"address": "192.168.78.40", "name": "delta", "description": "Unknown",
   "record": {"mac": "02:50:C2:00:40:01", "interfaceType": 1,
              "tftpFile": "SSID:roof,WEP:abc"}},
  {"address": "192.168.78.50", "name": "epsilon", "description": "moved",
   "record": {"mac": "02:50:C2:00:50:01", "extMarker": "0xAA", "ipAddress": "10.9.9.9"}}
]})";

// Last octets of the addresses in UNITS. NetnsPair adds them as extra hosts on the second side so
// the simulator can answer from each one, and they also give the expected reply senders.
const std::vector<int> UNIT_HOSTS = {10, 20, 21, 30, 31, 32, 40, 50};

class FinderNetns : public ::testing::Test {
protected:
    void SetUp() override {
        // The finder remembers what it found in its data folder: this test's own.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        std::string whyNot;
        // Creating the namespace pair can fail on a host that does not allow it. The test is then
        // skipped with the reason instead of failing.
        net = NetnsPair::Create(
            {.prefix = "lvfind", .subnet = "192.168.78", .secondExtraHosts = UNIT_HOSTS}, whyNot);
        if (!net)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        {
            EnterNamespace inside(net->Name(NetnsPair::FIRST));
            ASSERT_TRUE(inside.Entered());
            ASSERT_TRUE(relay.bind(QHostAddress::LocalHost, 20035));
        }
        // The simulator starts only after the relay is bound, so no copy of the first exchange is
        // lost.
        StartSim(UNITS);
    }

    // The simulated units of `units` (JSON) answer on the second side.
    void StartSim(const QByteArray& units) {
        // The units go to a file in the test's folder, and the simulator gets its path as its only
        // argument.
        const QString file = dir.filePath("units.json");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(units);
        out.close();
        simLog.clear();
        const QStringList simArgv =
            ToQt(net->ExecArgv(NetnsPair::SECOND, UNITSIM_PROGRAM, {file.toStdString()}));
        sim.start(simArgv.first(), simArgv.mid(1));
        ASSERT_TRUE(sim.waitForStarted());
        // Collects the simulator's output for up to ten seconds. It stops early on the listening
        // line or when the simulator has already exited.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                simLog += QString::fromUtf8(sim.readAll());
                return simLog.contains("listening on UDP port 20034") ||
                       sim.state() == QProcess::NotRunning;
            },
            10000));
        // This tells an exit or a timeout apart from success and prints what the simulator wrote.
        ASSERT_TRUE(simLog.contains("listening on UDP port 20034")) << simLog.toStdString();
    }

    // Kills whichever process is still running, waiting at most five seconds for each. If the
    // namespaces could not be made, neither process was started.
    void TearDown() override {
        for (QProcess* p : {&finder, &sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void StartFinder(const std::vector<std::string>& args) {
        const QStringList argv = ToQt(net->ExecArgv(NetnsPair::FIRST, LUMVARD_PROGRAM, args));
        finder.start(argv.first(), argv.mid(1));
        ASSERT_TRUE(finder.waitForStarted());
    }

    // Waits for the finder to end; gives its standard output.
    QByteArray FinishFinder() {
        // Allows thirty seconds. The exit code's message carries the finder's standard error, so a
        // failure shows why.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finder.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(finder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(finder.exitCode(), 0) << finder.readAllStandardError().toStdString();
        return finder.readAllStandardOutput();
    }

    // Stays null when Create failed. SetUp then skips before anything else uses it.
    std::unique_ptr<NetnsPair> net;
    QTemporaryDir dir;
    QUdpSocket relay;
    QProcess sim;
    QProcess finder;
    QString simLog;
};

// A unit switched off between two runs is listed missing by the second with --remembered, and
// said to answer again by the third once it is back.
TEST_F(FinderNetns, ARememberedUnitSwitchedOffIsMissingThenBack) {
    // The first run fills the data folder under this test's XDG_DATA_HOME with the units it found.
    StartFinder({"--list"});
    FinishFinder();

    auto restartSim = [this](const QByteArray& units) {
        sim.kill();
        ASSERT_TRUE(sim.waitForFinished(5000));
        StartSim(units);
    };
    // Cuts alpha's object out of the JSON text, from the start of its line to the start of beta's
    // line. The assertion catches either marker being missing (-1) or the two being out of order.
    QByteArray withoutAlpha = UNITS;
    const qsizetype alpha = withoutAlpha.indexOf("  {\"address\": \"192.168.78.10\"");
    const qsizetype next = withoutAlpha.indexOf("  {\"address\": \"192.168.78.20\"");
    ASSERT_GT(next, alpha);
    withoutAlpha.remove(alpha, next - alpha);
    restartSim(withoutAlpha);
    StartFinder({"--list", "--remembered"});
    const QList<QByteArray> lines = FinishFinder().split('\n');
    const auto missing = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.startsWith("IP=192.168.78.10  MAC=02:50:C2:00:10:01  alpha  plain  [missing "
                               "since ");
    });
    ASSERT_NE(missing, lines.end()) << lines.join('\n').toStdString();
    // The output ends with '\n', so the last split piece is empty. An index of size-2 means the
    // missing unit is the last real line, after every answering unit.
    EXPECT_EQ(missing - lines.begin(), lines.size() - 2) << "after the answering units";

    restartSim(UNITS);
    // The third run uses JSON, so the events of alpha can be read directly.
    StartFinder({"--list", "--json"});
    const QJsonArray units = QJsonDocument::fromJson(FinishFinder()).array();
    bool back = false;
    for (const QJsonValue& unit : units)
        if (unit["name"].toString() == "alpha") {
            EXPECT_FALSE(unit.toObject().contains("missing"));
            // The newest event is expected first in alpha's events array.
            back = unit["events"].toArray().first()["event"].toString() == "cameBack";
        }
    EXPECT_TRUE(back) << QJsonDocument(units).toJson().toStdString();
}

TEST_F(FinderNetns, ListPrintsTheUnitsRelaysEveryDatagramAndHoldsThePort) {
    StartFinder({"--list"});

    // The first relay copy is the finder's own query: from then on it holds the port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hasPendingDatagrams(); }, 10000));
    std::string second;
    // A second finder in the same namespace cannot bind the port. It must exit with status 255 and
    // this exact message.
    const int secondStatus = net->Run(NetnsPair::FIRST, {LUMVARD_PROGRAM, "--list"}, &second);
    EXPECT_EQ(secondStatus, 255);
    EXPECT_EQ(second, "Error unable to bind to socket is Torvik already open?\n");

    const QByteArray out = FinishFinder();
    // By address, in plain dotted form, with what is wrong at the end of the line.
    const QByteArray expected =
        "IP=10.9.9.9  MAC=02:50:C2:00:50:01  epsilon  moved  [answered from another address]\n"
        "IP=192.168.78.10  MAC=02:50:C2:00:10:01  alpha  plain\n"
        "IP=192.168.78.20  MAC=02:50:C2:00:20:01  beta  eth\n"
        "  IP=192.168.78.20  MAC=02:50:C2:00:20:01  beta  eth\n"
        "  IP=10.0.0.21  MAC=02:50:C2:00:20:02  beta  wifi  [answered from another address]\n"
        "IP=192.168.78.30  MAC=02:50:C2:00:30:01  gamma  port 1\n"
        "  IP=192.168.78.30  MAC=02:50:C2:00:30:01  gamma  port 1\n"
        "  IP=192.168.78.31  MAC=02:50:C2:00:30:02  gamma  port 2\n"
        "  IP=192.168.78.32  MAC=02:50:C2:00:30:03  gamma  port 3\n"
        "IP=192.168.78.40  MAC=02:50:C2:00:40:01  delta  \n";
    EXPECT_EQ(out.toStdString(), expected.toStdString());

    // Relay copies: each datagram followed by its sender's address.
    std::set<std::string> replySenders;
    int queries = 0, followUps = 0;
    while (relay.hasPendingDatagrams()) {
        const QByteArray copy = relay.receiveDatagram().data();
        ASSERT_GE(copy.size(), 4);
        const auto* tail =
            reinterpret_cast<const unsigned char*>(copy.constData() + copy.size() - 4);
        const std::string sender = std::to_string(tail[0]) + "." + std::to_string(tail[1]) + "." +
                                   std::to_string(tail[2]) + "." + std::to_string(tail[3]);
        // Copies are counted by their four-byte prefix. A query is counted only at 153 bytes plus
        // the four address bytes, and only from the finder's own 192.168.78.1.
        if (copy.startsWith("VLMR"))
            replySenders.insert(sender);
        else if (copy.startsWith("VLMQ") && copy.size() == 153 + 4 && sender == "192.168.78.1")
            ++queries;
        else if (copy.startsWith("VLM2") && sender == "192.168.78.1")
            ++followUps;
    }
    std::set<std::string> expectedSenders;
    for (int host : UNIT_HOSTS)
        expectedSenders.insert("192.168.78." + std::to_string(host));
    // Every simulated host must have answered, and no other sender may appear.
    EXPECT_EQ(replySenders, expectedSenders);
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(followUps, 3);
}

TEST_F(FinderNetns, JsonCarriesLabelPartsStatesAndNestedInterfaces) {
    StartFinder({"--list", "--json"});
    const QByteArray out = FinishFinder();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    const QJsonArray roots = doc.array();
    // Five roots: epsilon, alpha, beta, gamma and delta, with each group's interfaces nested
    // inside it.
    ASSERT_EQ(roots.size(), 5);

    // Names are unique among the roots here, so the map loses no root.
    std::map<QString, QJsonObject> byName;
    for (const QJsonValue& root : roots)
        byName[root["name"].toString()] = root.toObject();
    EXPECT_EQ(roots[0]["name"].toString(), "epsilon"); // 10.9.9.9 sorts first
    const QJsonObject beta = byName["beta"];
    EXPECT_EQ(beta["name"].toString(), "beta");
    EXPECT_EQ(beta["stateImage"].toInt(), 1);
    const QJsonArray betaPorts = beta["interfaces"].toArray();
    ASSERT_EQ(betaPorts.size(), 2);
    const QJsonObject wifi = betaPorts[1].toObject();
    EXPECT_EQ(wifi["sender"].toString(), "192.168.78.21");
    EXPECT_EQ(wifi["address"].toString(), "10.0.0.21");
    EXPECT_FALSE(wifi["confirmed"].toBool());
    EXPECT_EQ(wifi["stateImage"].toInt(), 5);
    EXPECT_EQ(byName["gamma"]["interfaces"].toArray().size(), 3);

    const QJsonObject delta = byName["delta"];
    // The simulator's description "Unknown" comes out empty, matching the text list.
    EXPECT_EQ(delta["description"].toString(), "");
    EXPECT_EQ(delta["stateImage"].toInt(), 4);
    EXPECT_TRUE(delta["confirmed"].toBool());
    EXPECT_EQ(delta["mac"].toString(), "02:50:C2:00:40:01");
    // The key "abc" is masked to eight asterisks, the same mask as the six-character key in the
    // window test.
    EXPECT_EQ(delta["record"].toObject()["tftpFile"].toString(), "SSID:roof,WEP:********");
    EXPECT_EQ(delta["record"].toObject()["interfaceType"].toInt(), 1);
    // A unit that is not part of a group has no interfaces key at all, rather than an empty array.
    EXPECT_FALSE(delta.contains("interfaces"));

    const QJsonObject moved = byName["epsilon"];
    EXPECT_EQ(moved["stateImage"].toInt(), 3);
    EXPECT_EQ(moved["sender"].toString(), "192.168.78.50");
    // The label pads each octet of the record's address to three digits, as the tree does.
    EXPECT_EQ(moved["label"].toString(),
              "IP=010.009.009.009  MAC=02:50:C2:00:50:01  epsilon  moved");
}

} // namespace
