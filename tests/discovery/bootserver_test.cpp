// A boot check of a whole bench against our own server, as it runs by default (16 transfers per
// client): every check must end its transfer with a stop packet, so the server's log has no
// transfer that it had to give up.

#include "bootcheckrunner.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace lumvard;

// The server listens on loopback and every check is sent from there.
const std::uint32_t LOOPBACK = Ipv4FromOctets(127, 0, 0, 1);

// Starts the server on a port the system picks and learns that port from the first line of output.
// The destructor terminates it and kills it if it has not finished within 5 seconds.
class Halvexd {
public:
    ~Halvexd() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool Start(const QString& dir, const QStringList& extra) {
        m_process.start(HALVEXD_PROGRAM,
                        QStringList{"--port", "0", "--settings", dir + "/halvex.ini", "--read-dir",
                                    dir, "--log", dir + "/halvex.log"} +
                            extra);
        if (!m_process.waitForStarted())
            return false;
        QString out;
        // Waits up to 10 seconds for a full first line, or for the process to exit. An early exit
        // leaves no port, so Start fails.
        const bool named = QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(m_process.readAllStandardOutput());
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            10000);
        const auto match = QRegularExpression("port (\\d+)").match(out.section('\n', 0, 0));
        // With no match the port stays 0, and Start reports failure.
        m_nPort = match.hasMatch() ? static_cast<std::uint16_t>(match.captured(1).toUInt()) : 0;
        return named && m_nPort != 0;
    }
    std::uint16_t Port() const { return m_nPort; }

private:
    QProcess m_process;
    std::uint16_t m_nPort = 0;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // Gives an empty array while the log cannot be opened, for example before the server has
    // created it, so counts read 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BootCheckBench, TwoHundredUnitsLeaveNoTransferForTheServerToGiveUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("unit.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'u'));
    file.close();

    for (const bool options : {false, true}) {
        SCOPED_TRACE(options ? "with options" : "without options");
        // Removing the log makes each round's counts cover only its own server.
        QFile::remove(dir.filePath("halvex.log"));
        Halvexd server;
        ASSERT_TRUE(server.Start(dir.path(), {options ? "--options" : "--no-options"}));
        // The window's own options, but for the server's port.
        BootCheckRunner::Options runnerOptions;
        // Defaults apart from the port, including 16 transfers per client.
        runnerOptions.serverPort = server.Port();
        BootCheckRunner runner(runnerOptions);
        std::map<const void*, BootCheckResult> results;
        runner.SetFinishedHandler(
            [&](const void* key, const BootCheckResult& r) { results[key] = r; });
        // Each int's address is a distinct key for one unit.
        std::vector<int> units(200);
        for (const int& unit : units) {
            BootPlan plan;
            plan.request.server = LOOPBACK;
            plan.request.file = "unit.bin";
            plan.sourceAddress = LOOPBACK;
            runner.Check(&unit, plan);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner.Pending() == 0; }, 120000));
        ASSERT_EQ(results.size(), units.size());
        for (const auto& [key, result] : results)
            EXPECT_EQ(result.state, BootCheckState::Served) << result.reason;

        // Every transfer the server started has ended in its log, and none was given up.
        const auto count = [&](const char* pattern) {
            const QString log = QString::fromUtf8(ReadAll(dir.filePath("halvex.log")));
            return log.count(QRegularExpression(pattern, QRegularExpression::MultilineOption));
        };
        const auto started = [&] { return count("Download of unit.bin started"); };
        const auto ended = [&] {
            return count("Download of unit.bin (finished|failed|given up|ended|replaced|size "
                         "asked|stopped)");
        };
        // The server logs a transfer's end after the runner has its result, so the test waits
        // until every started download has a matching end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return started() > 0 && ended() >= started(); }, 60000));
        const QByteArray log = ReadAll(dir.filePath("halvex.log"));
        EXPECT_EQ(log.count("given up"), 0) << log.left(3000).toStdString();
    }
}

} // namespace
