// The bench: a PC with a cable to each of many units, every unit in a namespace of its own with a
// MAC of its own, answering the finder as a simulated unit. The finder's search on the PC relays
// the replies to the server beside it; then each unit downloads with a real client, and the
// server's journal names each unit's MAC and name, the one with a label by its label.

#include "InteropSupport.h"
#include "hubfixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using lh::testsupport::NetnsHub;

constexpr int UNITS = 20;

QString Subnet(int nUnit) {
    return QString("192.168.%1").arg(110 + nUnit);
}
QString Mac(int nUnit) {
    return QString("52:54:00:00:01:%1").arg(nUnit, 2, 16, QChar('0'));
}

class UnitsBench : public hubfixture::HubFixture {
protected:
    void SetUp() override {
        std::vector<lh::testsupport::HubLink> links;
        for (int i = 0; i < UNITS; ++i)
            links.push_back({Subnet(i).toStdString(), {}});
        std::string whyNot;
        hub = NetnsHub::Create({.prefix = "hvub", .links = links, .defaultRouteLink = -1}, whyNot);
        if (!hub)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < UNITS; ++i) {
            ASSERT_EQ(hub->Run(i, {"ip", "link", "set", "veth0", "address", Mac(i).toStdString()}),
                      0);
            const QByteArray units = QString(R"({"interfaces": [{"address": "%1.2",
                "name": "bench-%2", "record": {"mac": "%3"}}]})")
                                         .arg(Subnet(i))
                                         .arg(i)
                                         .arg(Mac(i).toUpper())
                                         .toUtf8();
            StartSimulator(i, units.constData());
        }
        QDir().mkpath(dir.filePath("got"));
        ASSERT_TRUE(WriteBytes(dir.filePath("image.bin"), RandomBytes(20000, 7)));
        QFile labels(dir.filePath("labels.csv"));
        ASSERT_TRUE(labels.open(QIODevice::WriteOnly));
        labels.write("mac,label,note\n" + Mac(3).toUtf8() + ",rack-3-left,flashed first\n");
        labels.close();
        QSettings(dir.filePath("halvex.ini"), QSettings::IniFormat)
            .setValue("SOFTWARE/Velmora/TFTP/Settings/UnitNames", dir.filePath("labels.csv"));
    }

    // The client's command for unit i: curl, tftp-hpa, atftp and busybox in turn.
    QStringList Client(int nUnit) const {
        const QString strServer = Subnet(nUnit) + ".1";
        const QString strPort = QString::number(m_server.Port());
        const QString strLocal = dir.filePath(QString("got/%1.bin").arg(nUnit));
        switch (nUnit % 4) {
        case 0:
            return {"curl",
                    "--max-time",
                    "20",
                    "-sS",
                    "-o",
                    strLocal,
                    "tftp://" + strServer + ":" + strPort + "/image.bin"};
        case 1:
            return {"tftp", "-m", "octet", strServer, strPort, "-c", "get", "image.bin", strLocal};
        case 2:
            return {"atftp", "-g", "-r", "image.bin", "-l", strLocal, strServer, strPort};
        default:
            return {"busybox", "tftp", "-g", "-r", "image.bin", "-l", strLocal, strServer, strPort};
        }
    }

    ServerProcess m_server;
};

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

} // namespace
