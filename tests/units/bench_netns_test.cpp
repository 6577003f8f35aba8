// The bench: a PC with a cable to each of many units, every unit in a namespace of its own with a
// MAC of its own, answering the finder as a simulated unit. The finder's search on the PC relays
// the replies to the server beside it; then each unit downloads with a real client, and the
// server's journal names each unit's MAC and name, the one with a label by its label.

#include "unitsbench.h"

#include <gtest/gtest.h>

namespace {

using lh::testsupport::NetnsHub;
using unitsbench::Mac;
using unitsbench::Subnet;
using unitsbench::UNITS;
using unitsbench::UnitsBench;

TEST_F(UnitsBench, TheJournalNamesEveryUnitByMacAndNameAfterTheFindersSearch) {
    m_server.SetWrapper({"ip", "netns", "exec", QString::fromStdString(hub->Name(NetnsHub::HUB))});
    ASSERT_TRUE(m_server.Start(
        {"--read-dir", dir.path(), "--syslog-levels", "--settings", dir.filePath("halvex.ini")},
        dir.path()))
        << m_server.StdErr().toStdString();
    QByteArray err;
    ASSERT_EQ(SearchJson({}, &err).size(), static_cast<size_t>(UNITS)) << err.toStdString();
    for (int i = 0; i < UNITS; ++i) {
        const QStringList client = Client(i);
        if (!HaveProgram(client.first()))
            continue;
        const ClientRun run = RunProgram(
            "ip", QStringList{"netns", "exec", QString::fromStdString(hub->Name(i))} + client);
        EXPECT_TRUE(run.bFinished && run.nExitCode == 0)
            << client.first().toStdString() << " " << run.output.data();
        const QString strUnit =
            i == 3 ? QString("unit=\"rack-3-left\"") : QString("unit~=\"bench-%1\"").arg(i);
        const QString strNamed = " mac=" + Mac(i) + " " + strUnit + " finished";
        ASSERT_TRUE(m_server.WaitForText(strNamed))
            << i << " " << client.first().toStdString() << "\n"
            << m_server.StdOut().toStdString();
        // The line is that unit's, by its address.
        const QStringList lines = m_server.StdOut().split('\n').filter(strNamed);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith("<6>Download of image.bin for " + Subnet(i) + ".2:"))
            << lines.first().toStdString();
    }
    EXPECT_EQ(m_server.Stop(), 0);
    EXPECT_EQ(m_server.StdErr(), "");
}

// All twenty at once, two failing on purpose (a missing file; a client killed mid-way, given up
// after the server's minute of silence): the history has one row per unit with its MAC and
// name, and `halvexd --history --json` prints the same rows after the server stopped and after
// it started again.
TEST_F(UnitsBench, TheHistoryKeepsWhichUnitGotWhichImageAcrossARestart) {
    constexpr int MISSING = 5, KILLED = 4; // tftp-hpa asks for a missing file, curl is killed
    if (!HaveProgram("curl") || !HaveProgram("tftp") || !HaveProgram("atftp") ||
        !HaveProgram("busybox"))
        GTEST_SKIP() << "needs curl, tftp-hpa, atftp and busybox";
    QSettings(dir.filePath("halvex.ini"), QSettings::IniFormat)
        .setValue("SOFTWARE/Velmora/TFTP/Settings/History", dir.filePath("history.db"));
    ASSERT_TRUE(WriteBytes(dir.filePath("big.bin"), RandomBytes(64 << 20, 9)));
    m_server.SetWrapper({"ip", "netns", "exec", QString::fromStdString(hub->Name(NetnsHub::HUB))});
    ASSERT_TRUE(m_server.Start(
        {"--read-dir", dir.path(), "--syslog-levels", "--settings", dir.filePath("halvex.ini")},
        dir.path()))
        << m_server.StdErr().toStdString();
    QByteArray err;
    ASSERT_EQ(SearchJson({}, &err).size(), static_cast<size_t>(UNITS)) << err.toStdString();
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < UNITS; ++i) {
        const QString strFile = i == MISSING  ? "missing.bin"
                                : i == KILLED ? "big.bin"
                                              : "image.bin";
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start("ip", InUnit(i, Client(i, strFile)));
    }
    ASSERT_TRUE(m_server.WaitForText("Download of big.bin for " + Subnet(KILLED) + ".2:", 20000));
    clients[KILLED]->kill();
    for (int i = 0; i < UNITS; ++i)
        EXPECT_TRUE(clients[static_cast<size_t>(i)]->state() == QProcess::NotRunning ||
                    clients[static_cast<size_t>(i)]->waitForFinished(30000))
            << i;
    // The killed client's transfer ends when the server gives it up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (HistoryByAddress().size() < static_cast<size_t>(UNITS) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int nRun = 0; nRun < 2; ++nRun) {
        if (nRun == 1) {
            EXPECT_EQ(m_server.Stop(), 0);
            ASSERT_TRUE(m_server.Start({"--read-dir", dir.path(), "--syslog-levels", "--settings",
                                        dir.filePath("halvex.ini")},
                                       dir.path()));
        }
        const std::map<QString, QJsonObject> rows = HistoryByAddress();
        ASSERT_EQ(rows.size(), static_cast<size_t>(UNITS)) << "run " << nRun;
        for (int i = 0; i < UNITS; ++i) {
            const QJsonObject row = rows.at(Subnet(i) + ".2");
            EXPECT_EQ(row["mac"].toString(), Mac(i)) << i;
            EXPECT_EQ(row["unit"].toString(),
                      i == 3 ? QString("rack-3-left") : QString("bench-%1").arg(i))
                << i;
            const QString strResult = row["result"].toString();
            if (i == MISSING) {
                EXPECT_EQ(strResult, "refused");
                EXPECT_TRUE(row["reason"].toString().contains("not found"))
                    << row["reason"].toString().toStdString();
            } else if (i == KILLED) {
                EXPECT_EQ(strResult, "given up");
            } else {
                EXPECT_EQ(strResult, "finished") << i;
                EXPECT_EQ(row["bytes"].toInteger(), 20000) << i;
            }
        }
    }
    EXPECT_EQ(m_server.Stop(), 0);
}

} // namespace
