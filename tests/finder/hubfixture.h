#pragma once

// Units simulated behind the links of a hub of network namespaces made here, and the finder run
// in the hub with a settings folder of its own: for searches across several adapters. A test's
// SetUp makes the hub (skipping where namespaces cannot be made), then starts the simulators.

#include "netnshub.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hubfixture {

inline QStringList ToQt(const std::vector<std::string>& argv) {
    QStringList list;
    for (const std::string& arg : argv)
        list << QString::fromStdString(arg);
    return list;
}

struct FinderRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class HubFixture : public ::testing::Test {
protected:
    HubFixture() {
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
    }

    void TearDown() override {
        for (auto& sim : sims) {
            sim->kill();
            sim->waitForFinished(5000);
        }
    }

    // A simulator in the namespace behind the link, answering for the units of the JSON text.
    void StartSimulator(int link, const char* units) {
        const QString file = dir.filePath(QStringLiteral("units%1.json").arg(link));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(units);
        out.close();
        auto& sim = sims.emplace_back(std::make_unique<QProcess>());
        const QStringList argv = ToQt(hub->ExecArgv(link, UNITSIM_PROGRAM, {file.toStdString()}));
        sim->start(argv.first(), argv.mid(1));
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

    FinderRun Finder(const std::vector<std::string>& args) {
        QProcess finder;
        finder.setProcessEnvironment(env);
        const QStringList argv =
            ToQt(hub->ExecArgv(lh::testsupport::NetnsHub::HUB, LUMVARD_PROGRAM, args));
        finder.start(argv.first(), argv.mid(1));
        EXPECT_TRUE(finder.waitForStarted());
        if (!finder.waitForFinished(30000)) {
            finder.kill();
            finder.waitForFinished(5000);
            ADD_FAILURE() << "the finder did not end";
        }
        return {finder.exitCode(), finder.readAllStandardOutput(), finder.readAllStandardError()};
    }

    // The units of one JSON search by name, and the search's notes.
    std::map<QString, QJsonObject> SearchJson(const std::vector<std::string>& extra = {},
                                              QByteArray* err = nullptr) {
        std::vector<std::string> args = {"--list", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const FinderRun run = Finder(args);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        if (err)
            *err = run.err;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(run.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        std::map<QString, QJsonObject> units;
        for (const QJsonValue& unit : doc.array())
            units[unit["name"].toString()] = unit.toObject();
        return units;
    }

    std::unique_ptr<lh::testsupport::NetnsHub> hub;
    QTemporaryDir dir;
    QProcessEnvironment env; // the finder's: its settings in dir/config
    std::vector<std::unique_ptr<QProcess>> sims;
};

} // namespace hubfixture
