// The real headless server in a network namespace, its clients in another behind a veth pair
// with a MAC of the test's choosing (needs root; skipped otherwise): the journal's lines name
// each client's MAC (IPv4 and IPv6) and its unit, heard from the finder's relay copies or given by
// the labels file; a loopback client has no MAC; a refused request is named from what the server
// knew; a taken relay port is said once and the server serves.

#include "InteropSupport.h"

#include "discoverycodec.h"
#include "netns.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

using lh::testsupport::InNamespace;
using lh::testsupport::NetnsPair;

namespace {

const char* const CLIENT_MAC = "52:54:00:12:34:56";
const lumvard::MacAddress CLIENT_MAC_BYTES{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

class UnitsNetns : public testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        m_net = NetnsPair::Create({.prefix = "hvu", .subnet = "192.168.98", .secondExtraHosts = {}},
                                  whyNot);
        if (!m_net)
            GTEST_SKIP() << whyNot;
        ASSERT_EQ(
            m_net->Run(NetnsPair::SECOND, {"ip", "link", "set", "veth0", "address", CLIENT_MAC}),
            0);
        ASSERT_EQ(m_net->Run(NetnsPair::FIRST,
                             {"ip", "-6", "addr", "add", "fd00:98::1/64", "dev", "veth0", "nodad"}),
                  0);
        ASSERT_EQ(m_net->Run(NetnsPair::SECOND,
                             {"ip", "-6", "addr", "add", "fd00:98::2/64", "dev", "veth0", "nodad"}),
                  0);
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Path("got"));
        for (const char* pName : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"})
            ASSERT_TRUE(WriteBytes(Path(pName), RandomBytes(3000, 98)));
        QSettings ini(Path("halvex.ini"), QSettings::IniFormat);
        ini.setValue("SOFTWARE/Velmora/TFTP/Settings/UnitNames", Path("labels.csv"));
    }

    bool StartServer() {
        m_server.SetWrapper({"ip", "netns", "exec", Name(NetnsPair::FIRST)});
        return m_server.Start(
            {"--read-dir", m_dir.path(), "--syslog-levels", "--settings", Path("halvex.ini")},
            m_dir.path());
    }
    QString Name(NetnsPair::Side side) const { return QString::fromStdString(m_net->Name(side)); }
    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    // curl in the namespace of `side`, from the server at `strHost` ("192.168.98.1", "[fd00::1]").
    ClientRun Fetch(NetnsPair::Side side, const QString& strHost, const QString& strFile) {
        return RunProgram(
            "ip", {"netns", "exec", Name(side), "curl", "--max-time", "20", "-sS", "-o",
                   Path("got/" + strFile),
                   QString("tftp://%1:%2/%3").arg(strHost).arg(m_server.Port()).arg(strFile)});
    }
    // The journal's line that holds every part, once it is there; empty if it never comes.
    QString JournalLine(const QStringList& parts) const {
        QString strFound;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& strLine : m_server.StdOut().split('\n')) {
                    if (std::all_of(parts.begin(), parts.end(),
                                    [&](const QString& part) { return strLine.contains(part); }))
                        strFound = strLine;
                }
                return !strFound.isEmpty();
            },
            10000);
        return strFound;
    }
    // A relay copy of the unit's reply, as the finder in the server's namespace sends it.
    void Relay(const std::string& strName) {
        lumvard::UnitRecord record;
        record.setMac(CLIENT_MAC_BYTES);
        const std::uint32_t nSender = lumvard::Ipv4FromOctets(192, 168, 98, 2);
        record.setIpAddress(nSender);
        const std::vector<std::uint8_t> copy = lumvard::BuildRelayCopy(
            lumvard::BuildReply(record, strName, "Simulated unit"), nSender);
        InNamespace inside(m_net->Name(NetnsPair::FIRST));
        ASSERT_TRUE(inside.Entered());
        QUdpSocket socket;
        socket.writeDatagram(reinterpret_cast<const char*>(copy.data()),
                             static_cast<qint64>(copy.size()), QHostAddress::LocalHost,
                             lumvard::RELAY_PORT);
    }
    // Downloads until the journal's start line names the unit as expected: the copy reaches the
    // server's owner a moment after it was sent.
    // beforeTry: sends the copy again where one may be lost.
    QString FetchUntilNamed(const QString& strFile, const QString& strUnit,
                            const std::function<void()>& beforeTry = {}) {
        QString strLine;
        for (int nTry = 0; nTry < 20 && !strLine.contains(strUnit); ++nTry) {
            if (beforeTry)
                beforeTry();
            const ClientRun run = Fetch(NetnsPair::SECOND, "192.168.98.1", strFile);
            EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << run.output.data();
            strLine = JournalLine({"Download of " + strFile + " for 192.168.98.2:", "finished"});
            if (!strLine.contains(strUnit))
                QTest::qWait(100);
        }
        return strLine;
    }

    std::unique_ptr<NetnsPair> m_net;
    QTemporaryDir m_dir;
    ServerProcess m_server;
};

TEST_F(UnitsNetns, TheJournalNamesEachClientsMacInBothFamiliesAndNoneOnLoopback) {
    ASSERT_TRUE(StartServer()) << m_server.StdErr().toStdString();
    struct Case {
        NetnsPair::Side side;
        const char* pHost;
        const char* pFile;
        const char* pClient;
        bool bMac;
    };
    const Case cases[] = {
        {NetnsPair::SECOND, "192.168.98.1", "a.bin", "for 192.168.98.2:", true},
        {NetnsPair::SECOND, "[fd00:98::1]", "b.bin", "for [fd00:98::2]:", true},
        {NetnsPair::FIRST, "127.0.0.1", "c.bin", "for 127.0.0.1:", false},
        {NetnsPair::SECOND, "192.168.98.1", "missing.bin", "for 192.168.98.2:", true},
    };
    for (const Case& c : cases) {
        const ClientRun run = Fetch(c.side, c.pHost, c.pFile);
        const bool bServed = QString(c.pFile) != "missing.bin";
        EXPECT_EQ(run.bFinished && run.nExitCode == 0, bServed) << c.pFile << run.output.data();
        const QString strLine = JournalLine(
            {QString("Download of ") + c.pFile + " " + c.pClient, bServed ? "started" : "refused"});
        ASSERT_FALSE(strLine.isEmpty()) << c.pFile << m_server.StdOut().toStdString();
        EXPECT_EQ(strLine.contains(QString(" mac=") + CLIENT_MAC + " "), c.bMac)
            << strLine.toStdString();
        EXPECT_FALSE(strLine.contains("mac=") && !c.bMac) << strLine.toStdString();
    }
    EXPECT_EQ(m_server.Stop(), 0);
}

TEST_F(UnitsNetns, AHeardNameNamesTheUnitUntilALabelGivesItsOwn) {
    ASSERT_TRUE(StartServer()) << m_server.StdErr().toStdString();
    Relay("sim-12");
    const QString strHeard = FetchUntilNamed("a.bin", "unit~=\"sim-12\"");
    EXPECT_TRUE(strHeard.contains(QString("mac=") + CLIENT_MAC + " unit~=\"sim-12\" finished"))
        << strHeard.toStdString();
    // Anyone can send a copy: it renames what was heard, and changes nothing else.
    Relay("forged");
    const QString strForged = FetchUntilNamed("b.bin", "unit~=\"forged\"");
    EXPECT_TRUE(strForged.contains(QString("mac=") + CLIENT_MAC + " unit~=\"forged\" finished"))
        << strForged.toStdString();
    // A labels file written while the server runs; its bad line is named and left out.
    QFile labels(Path("labels.csv"));
    ASSERT_TRUE(labels.open(QIODevice::WriteOnly));
    labels.write(QByteArray("mac,label,note\n") + CLIENT_MAC + ",bench-12,rack 3\nnot-a-mac,x\n");
    labels.close();
    EXPECT_FALSE(JournalLine({"Unit labels: 1 read from"}).isEmpty());
    EXPECT_FALSE(JournalLine({"labels.csv, line 3: not a MAC address"}).isEmpty());
    Relay("forged again");
    const QString strLabelled = FetchUntilNamed("c.bin", "unit=\"bench-12\"");
    EXPECT_TRUE(strLabelled.contains(QString("mac=") + CLIENT_MAC + " unit=\"bench-12\" finished"))
        << strLabelled.toStdString();
    // SIGHUP reads it again with the settings.
    ASSERT_EQ(::kill(static_cast<pid_t>(m_server.Pid()), SIGHUP), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_server.StdOut().count("Unit labels: 1 read from") == 2; }, 10000))
        << m_server.StdOut().toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
    EXPECT_EQ(m_server.StdErr(), "");
}

// Resident memory of a process in KiB, from /proc; 0 when unknown.
long ResidentKiB(qint64 nPid) {
    QFile status(QString("/proc/%1/status").arg(nPid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

TEST_F(UnitsNetns, AFloodOfRelayCopiesLeavesTheServerServingInBoundedMemory) {
#if defined(HALVEX_SANITIZED)
    // The sanitizers' own bookkeeping grows with every allocation: resident size says nothing.
    GTEST_SKIP() << "resident size is measured in the plain build";
#endif
    ASSERT_TRUE(StartServer()) << m_server.StdErr().toStdString();
    const long nBefore = ResidentKiB(m_server.Pid());
    ASSERT_GT(nBefore, 0);
    {
        // Copies of ever new units from ever new addresses, for a bounded count and time.
        InNamespace inside(m_net->Name(NetnsPair::FIRST));
        ASSERT_TRUE(inside.Entered());
        QUdpSocket socket;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (unsigned n = 0; n < 200000 && std::chrono::steady_clock::now() < deadline; ++n) {
            lumvard::UnitRecord record;
            record.setMac({2, 0, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 1});
            const std::uint32_t nSender = lumvard::Ipv4FromOctets(
                10, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n));
            const std::vector<std::uint8_t> copy = lumvard::BuildRelayCopy(
                lumvard::BuildReply(record, "flood-" + std::to_string(n), std::string(150, 'd')),
                nSender);
            socket.writeDatagram(reinterpret_cast<const char*>(copy.data()),
                                 static_cast<qint64>(copy.size()), QHostAddress::LocalHost,
                                 lumvard::RELAY_PORT);
        }
    }
    // The server serves, and the unit is heard again once the flood is over (while the socket's
    // buffer still holds the flood, a copy may be lost: it is sent again).
    const QString strLine =
        FetchUntilNamed("d.bin", "unit~=\"after-flood\"", [this] { Relay("after-flood"); });
    EXPECT_TRUE(strLine.contains("unit~=\"after-flood\" finished")) << strLine.toStdString();
    // Copies taken at a bounded rate into a table of bounded size: a table of every copy sent
    // would hold far more.
    EXPECT_LT(ResidentKiB(m_server.Pid()) - nBefore, 16 * 1024);
    EXPECT_EQ(m_server.Stop(), 0);
}

TEST_F(UnitsNetns, ATakenRelayPortIsSaidOnceAndTheServerServes) {
    InNamespace inside(m_net->Name(NetnsPair::FIRST));
    ASSERT_TRUE(inside.Entered());
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, lumvard::RELAY_PORT));
    ASSERT_TRUE(StartServer()) << m_server.StdErr().toStdString();
    const ClientRun run = Fetch(NetnsPair::SECOND, "192.168.98.1", "a.bin");
    EXPECT_TRUE(run.bFinished && run.nExitCode == 0) << run.output.data();
    EXPECT_FALSE(JournalLine({"Download of a.bin", "finished"}).isEmpty());
    EXPECT_EQ(m_server.StdOut().count("relay port 127.0.0.1:20035 is taken"), 1)
        << m_server.StdOut().toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
}

} // namespace
