#pragma once

// The bench: a PC with a cable to each of many units, every unit in a namespace of its own with a
// MAC of its own, answering the finder as a simulated unit, and a real TFTP client per unit. The
// server under test runs in the PC's namespace; its settings and files are in dir.

#include "InteropSupport.h"
#include "hubfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace unitsbench {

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
    QStringList Client(int nUnit, const QString& strFile = "image.bin", quint16 nPort = 0) const {
        const QString strServer = Subnet(nUnit) + ".1";
        const QString strPort = QString::number(nPort != 0 ? nPort : m_server.Port());
        const QString strLocal = dir.filePath(QString("got/%1.bin").arg(nUnit));
        switch (nUnit % 4) {
        case 0:
            return {"curl",
                    "--max-time",
                    "20",
                    "-sS",
                    "-o",
                    strLocal,
                    "tftp://" + strServer + ":" + strPort + "/" + strFile};
        case 1:
            return {"tftp", "-m", "octet", strServer, strPort, "-c", "get", strFile, strLocal};
        case 2:
            return {"atftp", "-g", "-r", strFile, "-l", strLocal, strServer, strPort};
        default:
            return {"busybox", "tftp", "-g", "-r", strFile, "-l", strLocal, strServer, strPort};
        }
    }

    QStringList InUnit(int nUnit, const QStringList& command) const {
        return QStringList{"netns", "exec", QString::fromStdString(hub->Name(nUnit))} + command;
    }

    // `halvexd --history --json` with the bench's settings: the rows by client address.
    std::map<QString, QJsonObject> HistoryByAddress() const {
        const ClientRun run = RunProgram(
            HALVEX_BINARY, {"--history", "--json", "--settings", dir.filePath("halvex.ini")});
        std::map<QString, QJsonObject> rows;
        for (const QJsonValue& row : QJsonDocument::fromJson(run.output).array())
            rows[row.toObject()["address"].toString()] = row.toObject();
        return rows;
    }

    ServerProcess m_server;
};

} // namespace unitsbench
