// The boot-file checks on real loopback sockets: against halvex run here (with and without
// options), and against small servers of the test's own that answer wrongly or not at all.

#include "bootcheckrunner.h"
#include "tftpprobecodec.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace lumvard;

const std::uint32_t LOOPBACK = Ipv4FromOctets(127, 0, 0, 1);

BootPlan Plan(const std::string& file) {
    BootPlan plan;
    plan.request.server = LOOPBACK;
    plan.request.file = file;
    plan.sourceAddress = LOOPBACK;
    return plan;
}

// Results by key, as the runner reports them.
struct Collector {
    std::map<const void*, BootCheckResult> results;
    void Attach(BootCheckRunner& runner) {
        runner.SetFinishedHandler(
            [this](const void* key, const BootCheckResult& r) { results[key] = r; });
    }
};

// halvex --headless on a loopback port the system picks.
class Halvex {
public:
    bool Start(const QStringList& extra, const QString& dir) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(HALVEX_PROGRAM,
                        QStringList{"--headless", "--quiet", "--port", "0", "--settings",
                                    dir + "/halvex.ini", "--read-dir", dir} +
                            extra);
        if (!m_process.waitForStarted())
            return false;
        QString out;
        const bool named = QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(m_process.readAllStandardOutput());
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            10000);
        // The first line names the port: "Halvex serving TFTP on UDP port 40123".
        const auto match = QRegularExpression("port (\\d+)").match(out.section('\n', 0, 0));
        if (match.hasMatch())
            m_nPort = static_cast<std::uint16_t>(match.captured(1).toUInt());
        return named && m_nPort != 0;
    }
    ~Halvex() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    std::uint16_t Port() const { return m_nPort; }

private:
    QProcess m_process;
    std::uint16_t m_nPort = 0;
};

class BootCheckLoopback : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile small(dir.filePath("small.bin"));
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write(QByteArray(100, 's'));
        small.close();
        QFile big(dir.filePath("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(5000, 'b'));
    }

    // Runs the plans and waits until every check has ended.
    void RunAll(BootCheckRunner& runner,
                const std::vector<std::pair<const void*, BootPlan>>& plans) {
        bool idle = false;
        QObject::connect(&runner, &BootCheckRunner::Idle, [&] { idle = true; });
        for (const auto& [key, plan] : plans)
            runner.Check(key, plan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle && runner.Pending() == 0; }, 30000));
    }

    QTemporaryDir dir;
    Collector collector;
};

TEST_F(BootCheckLoopback, HalvexWithAndWithoutOptions) {
    for (const bool options : {false, true}) {
        SCOPED_TRACE(options ? "--options" : "plain");
        Halvex halvex;
        ASSERT_TRUE(halvex.Start(options ? QStringList{"--options"} : QStringList{}, dir.path()));
        BootCheckRunner runner({.serverPort = halvex.Port(), .maxAtOnce = 32, .tickMs = 100});
        Collector results;
        results.Attach(runner);
        const int keys[3] = {};
        RunAll(runner, {{&keys[0], Plan("small.bin")},
                        {&keys[1], Plan("big.bin")},
                        {&keys[2], Plan("missing.bin")}});
        const BootCheckResult& small = results.results[&keys[0]];
        const BootCheckResult& big = results.results[&keys[1]];
        const BootCheckResult& missing = results.results[&keys[2]];
        EXPECT_EQ(small.state, BootCheckState::Served);
        EXPECT_EQ(small.size, 100u);
        EXPECT_EQ(big.state, BootCheckState::Served);
        if (options) {
            EXPECT_EQ(big.size, 5000u);
        } else {
            EXPECT_FALSE(big.size.has_value());
            EXPECT_EQ(big.atLeast, 512u);
        }
        EXPECT_EQ(missing.state, BootCheckState::FileNotFound);
        EXPECT_EQ(missing.serverMessage, "File not found");
    }
    // Nothing was written where halvex serves.
    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    files.removeAll("halvex.ini");
    EXPECT_EQ(files, (QStringList{"big.bin", "small.bin"}));
}

// A server that streams a whole file without waiting for acknowledgements, from a port of its
// own per transfer, and records everything the checks send it.
TEST_F(BootCheckLoopback, AServerThatSendsTheWholeFileIsCutOffAfterTheFirstBlock) {
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    QUdpSocket transfer;
    ASSERT_TRUE(transfer.bind(QHostAddress::LocalHost, 0));
    std::vector<QByteArray> toListener;
    std::vector<QByteArray> toTransfer;
    QObject::connect(&listener, &QUdpSocket::readyRead, [&] {
        while (listener.hasPendingDatagrams()) {
            const QNetworkDatagram request = listener.receiveDatagram();
            toListener.push_back(request.data());
            for (int block = 1; block <= 20; ++block) {
                QByteArray data("\0\3", 2);
                data.append(char(block >> 8)).append(char(block & 0xFF));
                data.append(QByteArray(512, 'x'));
                transfer.writeDatagram(data, request.senderAddress(), request.senderPort());
            }
        }
    });
    QObject::connect(&transfer, &QUdpSocket::readyRead, [&] {
        while (transfer.hasPendingDatagrams())
            toTransfer.push_back(transfer.receiveDatagram().data());
    });

    BootCheckRunner runner({.serverPort = listener.localPort(), .maxAtOnce = 32, .tickMs = 100});
    collector.Attach(runner);
    const int key = 0;
    RunAll(runner, {{&key, Plan("unit.bin")}});
    EXPECT_EQ(collector.results[&key].state, BootCheckState::Served);
    EXPECT_EQ(collector.results[&key].atLeast, 512u);
    // Let anything late arrive, then look: one read request, one error to the transfer's port,
    // never an acknowledgement or a write request.
    QTest::qWait(300);
    ASSERT_EQ(toListener.size(), 1u);
    EXPECT_EQ(toListener[0].left(2), QByteArray("\0\1", 2));
    ASSERT_EQ(toTransfer.size(), 1u);
    EXPECT_EQ(toTransfer[0].left(4), QByteArray("\0\5\0\0", 4));
}

// A busy server answers the first request late, after the check asked again: both requests
// opened a transfer there, and both must be stopped, also the one answered after the result.
TEST_F(BootCheckLoopback, ATransferAnsweredAfterTheResultIsStoppedToo) {
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QUdpSocket>> transfers;
    std::map<quint16, int> stopsByPort;
    QObject::connect(&listener, &QUdpSocket::readyRead, [&] {
        while (listener.hasPendingDatagrams()) {
            const QNetworkDatagram request = listener.receiveDatagram();
            auto& transfer = transfers.emplace_back(std::make_unique<QUdpSocket>());
            ASSERT_TRUE(transfer->bind(QHostAddress::LocalHost, 0));
            QUdpSocket* raw = transfer.get();
            QObject::connect(raw, &QUdpSocket::readyRead, [&stopsByPort, raw] {
                while (raw->hasPendingDatagrams())
                    if (raw->receiveDatagram().data().startsWith(QByteArray("\0\5", 2)))
                        ++stopsByPort[raw->localPort()];
            });
            if (transfers.size() == 1)
                continue; // answered below, once the repeated request has come
            for (auto& open : transfers)
                open->writeDatagram(QByteArray("\0\3\0\1data", 8), request.senderAddress(),
                                    request.senderPort());
        }
    });
    BootCheckRunner runner({.serverPort = listener.localPort(), .maxAtOnce = 32, .tickMs = 100});
    collector.Attach(runner);
    const int key = 0;
    RunAll(runner, {{&key, Plan("unit.bin")}});
    EXPECT_EQ(collector.results[&key].state, BootCheckState::Served);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopsByPort.size() == 2; }, 5000))
        << stopsByPort.size() << " of 2 transfers stopped";
    for (const auto& [port, stops] : stopsByPort)
        EXPECT_EQ(stops, 1) << port;
}

TEST_F(BootCheckLoopback, ChecksRunSideBySideBoundedInNumberAndEachEndsOnItsOwn) {
    // Nobody answers here: every check runs to its end.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    std::set<quint16> askedFrom;
    std::size_t askedBeforeFirstResult = 0;
    QObject::connect(&silent, &QUdpSocket::readyRead, [&] {
        while (silent.hasPendingDatagrams())
            askedFrom.insert(silent.receiveDatagram().senderPort());
    });
    BootCheckRunner runner({.serverPort = silent.localPort(), .maxAtOnce = 4, .tickMs = 20});
    runner.SetFinishedHandler([&](const void* key, const BootCheckResult& r) {
        if (collector.results.empty())
            askedBeforeFirstResult = askedFrom.size();
        collector.results[key] = r;
    });
    std::vector<int> keys(10);
    std::vector<std::pair<const void*, BootPlan>> plans;
    for (const int& key : keys)
        plans.emplace_back(&key, Plan("unit.bin"));
    RunAll(runner, plans);
    ASSERT_EQ(collector.results.size(), keys.size());
    for (const auto& [key, result] : collector.results)
        EXPECT_EQ(result.state, BootCheckState::NoAnswer);
    // Four at once, each from a socket of its own; the others waited their turn.
    EXPECT_EQ(askedBeforeFirstResult, 4u);
    EXPECT_EQ(askedFrom.size(), keys.size());

    // A check already under way is not started twice; known answers come at once.
    runner.SetOptions({.serverPort = silent.localPort(), .maxAtOnce = 4, .tickMs = 2000});
    EXPECT_TRUE(runner.Check(&keys[0], Plan("unit.bin")));
    EXPECT_FALSE(runner.Check(&keys[0], Plan("unit.bin")));
    BootPlan known;
    known.answer = BootCheckResult{.state = BootCheckState::NoFile};
    collector.results.clear();
    EXPECT_TRUE(runner.Check(&keys[1], known));
    EXPECT_EQ(collector.results[&keys[1]].state, BootCheckState::NoFile);
    // Dropped checks report nothing.
    runner.CancelAll();
    EXPECT_EQ(runner.Pending(), 0u);
    QTest::qWait(100);
    EXPECT_EQ(collector.results.count(&keys[0]), 0u);
}

} // namespace
