// SIGHUP: the headless server reads its settings file again while transfers run, or keeps what it
// serves and says why; --syslog-levels for the journal.

#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

// Gives an empty string while the file cannot be opened, so the log polls below simply keep
// waiting.
QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test gets a fresh temporary directory. old-only.bin exists only in old, new-only.bin only
// in new, and the settings serve old, so which fetch succeeds shows which folder the server
// serves.
class Reload : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"old", "new", "local", "logs", "up"})
            QDir().mkpath(Path(pSub));
        ASSERT_TRUE(WriteBytes(Path("old/old-only.bin"), RandomBytes(3000, 1)));
        ASSERT_TRUE(WriteBytes(Path("new/new-only.bin"), RandomBytes(3000, 2)));
        ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("old")}));
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }
    QString Ini() const { return Path("halvex.ini"); }

    // Rewrites the whole file each time, so a call must list every setting the test wants. Each
    // value goes under the [SOFTWARE] section behind the fixed key prefix.
    bool WriteSettings(const QStringList& values) const {
        QByteArray text = "[SOFTWARE]\n";
        for (const QString& strValue : values)
            text += "Velmora\\TFTP\\Settings\\" + strValue.toUtf8() + "\n";
        return WriteBytes(Ini(), text);
    }

    // Extra arguments come after --settings and --log, which every server started here gets.
    bool Start(const QStringList& extraArgs = {}) {
        return m_server.Start(QStringList{"--settings", Ini(), "--log", Path("halvex.log")} +
                                  extraArgs,
                              Path("logs"));
    }

    // 0 when the download arrived.
    int Fetch(const QString& strName) {
        // Removing the earlier copy keeps a stale file from passing for a new download.
        QFile::remove(Path("local/" + strName));
        // --tftp-no-options makes curl send a plain request, and --max-time 20 bounds each fetch.
        return RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o",
                                   Path("local/" + strName),
                                   QString("tftp://127.0.0.1:%1/%2").arg(m_server.Port()).arg(
                                       strName)})
            .nExitCode;
    }

    // Only sends the signal; the reload happens later in the server, so callers wait for its log
    // line.
    void Hangup() const { ::kill(static_cast<pid_t>(m_server.Pid()), SIGHUP); }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

TEST_F(Reload, RunningDownloadCompletesWhileNewRequestsSeeTheNewSettings) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // Large enough to be running for a second or more on loopback.
    const QByteArray big = RandomBytes(24 << 20, 3);
    // The big file lies only in old, so the download can only finish if it keeps the file it
    // opened before the reload.
    ASSERT_TRUE(WriteBytes(Path("old/big.bin"), big));
    ASSERT_TRUE(Start());

    QProcess download;
    download.start("curl", {"--tftp-no-options", "--max-time", "120", "-sS", "-o",
                            Path("local/big.bin"),
                            QString("tftp://127.0.0.1:%1/big.bin").arg(m_server.Port())});
    // Waiting for the start line before rewriting the settings puts the reload inside the
    // download.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(Path("halvex.log")).contains("Download of big.bin started"); },
        10000));
    // Only the new directory from now on; the running download keeps its open file.
    ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("new")}));
    Hangup();
    ASSERT_TRUE(m_server.WaitForLine("Settings reloaded from " + Ini()))
        << m_server.StdOut().toStdString();
    // Right after the reload, new requests resolve against the new folder only.
    EXPECT_EQ(Fetch("new-only.bin"), 0);
    EXPECT_NE(Fetch("old-only.bin"), 0);

    ASSERT_TRUE(download.waitForFinished(120000));
    EXPECT_EQ(download.exitCode(), 0) << download.readAllStandardError().constData();
    // Equal hashes show every byte came from the old file despite the folder change.
    EXPECT_EQ(Sha256Of(Path("local/big.bin")), Sha256Of(Path("old/big.bin")));
    // The reload came while the download ran.
    const QString strLog = ReadText(Path("halvex.log"));
    // indexOf finds the first occurrence of each line; the reload line must come before the finish
    // line.
    const qsizetype nReloaded = strLog.indexOf("Settings reloaded from");
    const qsizetype nFinished = strLog.indexOf("Download of big.bin finished");
    ASSERT_GE(nReloaded, 0);
    ASSERT_GE(nFinished, 0) << strLog.toStdString();
    EXPECT_LT(nReloaded, nFinished);
    EXPECT_EQ(m_server.Stop(), 0);
}

// Folders and limits changed in one reload while four downloads run: the downloads complete
// from the files they had open, and the next requests meet the new limit and the new folder
// together.
TEST_F(Reload, FoldersAndLimitsChangeTogetherWhileFourDownloadsRun) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // Four 8 MiB files, all in old; the first limit of 8 leaves room for all four.
    constexpr int DOWNLOADS = 4;
    for (int i = 0; i < DOWNLOADS; ++i)
        ASSERT_TRUE(WriteBytes(Path(QString("old/big%1.bin").arg(i)),
                               RandomBytes(8 << 20, 10 + static_cast<unsigned>(i))));
    ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("old"), "MaxTransfers=8"}));
    ASSERT_TRUE(Start());

    std::vector<std::unique_ptr<QProcess>> downloads;
    for (int i = 0; i < DOWNLOADS; ++i) {
        auto pDownload = std::make_unique<QProcess>();
        // Slowed, so that they still run when the reload and the next request come.
        pDownload->start("curl",
                         {"--tftp-no-options", "--max-time", "120", "--limit-rate", "2M", "-sS",
                          "-o", Path(QString("local/big%1.bin").arg(i)),
                          QString("tftp://127.0.0.1:%1/big%2.bin").arg(m_server.Port()).arg(i)});
        downloads.push_back(std::move(pDownload));
    }
    // Waits up to 20 s until the log shows all four downloads started, so the reload meets them
    // running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return ReadText(Path("halvex.log"))
                       .count(QRegularExpression("Download of big\\d.bin started")) == DOWNLOADS;
        },
        20000));
    // The new limit of 4 equals the number of downloads running, so one more request is over it.
    ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("new"), "MaxTransfers=4"}));
    Hangup();
    ASSERT_TRUE(m_server.WaitForLine("Settings reloaded from " + Ini()))
        << m_server.StdOut().toStdString();
    // Four run, the new limit: a fifth is refused, whatever folder has its file.
    ASSERT_TRUE(std::all_of(downloads.begin(), downloads.end(),
                            [](const auto& p) { return p->state() != QProcess::NotRunning; }));
    // new-only.bin exists only in the new folder, so the log checks below show the refusal came
    // from the limit and not from a missing file.
    const ClientRun fifth = RunProgram(
        "curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o", Path("local/fifth.bin"),
                 QString("tftp://127.0.0.1:%1/new-only.bin").arg(m_server.Port())});
    EXPECT_NE(fifth.nExitCode, 0);
    EXPECT_TRUE(m_server.WaitForText("Refused read of new-only.bin from 127.0.0.1:"))
        << m_server.StdOut().toStdString();
    EXPECT_TRUE(m_server.WaitForText("4 transfers running, the limit"));

    // Each download must still finish with the bytes of its old file, though its folder is gone
    // from the settings.
    for (int i = 0; i < DOWNLOADS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(downloads[i]->waitForFinished(120000));
        EXPECT_EQ(downloads[i]->exitCode(), 0) << downloads[i]->readAllStandardError().constData();
        EXPECT_EQ(Sha256Of(Path(QString("local/big%1.bin").arg(i))),
                  Sha256Of(Path(QString("old/big%1.bin").arg(i))));
    }
    // The downloads are over: the new folder serves, the old one no more.
    EXPECT_EQ(Fetch("new-only.bin"), 0);
    EXPECT_NE(Fetch("old-only.bin"), 0);
    const QString strLog = ReadText(Path("halvex.log"));
    // Exactly four finish lines: every download that started before the reload ended as finished.
    EXPECT_EQ(strLog.count(QRegularExpression("Download of big\\d.bin finished")), DOWNLOADS)
        << strLog.toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
}

// The server starts with the fixture's settings, which name no write settings. Only the reload
// below turns writes on and points them at up.
TEST_F(Reload, UploadsGoWhereTheNewSettingsSay) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("old"), "EnableWrite=1",
                               "WriteDir=" + Path("up")}));
    Hangup();
    ASSERT_TRUE(m_server.WaitForLine("Settings reloaded from " + Ini()));
    const ClientRun upload = RunProgram(
        "curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-T", Path("old/old-only.bin"),
                 QString("tftp://127.0.0.1:%1/sent.bin").arg(m_server.Port())});
    EXPECT_EQ(upload.nExitCode, 0) << upload.output.constData();
    // The upload must land in the folder that WriteDir names after the reload.
    EXPECT_EQ(Sha256Of(Path("up/sent.bin")), Sha256Of(Path("old/old-only.bin")));
    EXPECT_EQ(m_server.Stop(), 0);
}

// The answer's opcode to a read request that asks for a block size: 6 (OACK) when the server
// negotiates, 3 (DATA 1) when it serves the plain protocol.
int AnswerToOptions(quint16 nPort) {
    // Port 0 lets the system pick a free local port. A result of -1 means a step failed: the bind,
    // no answer within 5 s, or an answer under two bytes.
    QUdpSocket client;
    if (!client.bind(QHostAddress::LocalHost, 0))
        return -1;
    // The explicit length 35 keeps the zero bytes between name, mode, option and value.
    const QByteArray request("\0\1old-only.bin\0octet\0blksize\0" "1024\0", 35);
    client.writeDatagram(request, QHostAddress::LocalHost, nPort);
    if (!QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, 5000))
        return -1;
    const QByteArray answer = client.receiveDatagram().data();
    // Ends the transfer it started, so nothing is left waiting.
    client.writeDatagram(QByteArray("\0\5\0\0done\0", 9), QHostAddress::LocalHost, nPort);
    // The second byte is the low byte of the opcode, enough to tell 3 from 6.
    return answer.size() >= 2 ? answer[1] : -1;
}

// Each case starts its own server on the same folder. With options left to the settings, enabling
// NegotiateOptions on reload switches the answer from DATA to OACK. With --no-options on the
// command line, the reload leaves it at DATA.
TEST_F(Reload, OptionSwitchIsReadAgainUnlessTheCommandLineChose) {
    struct Case {
        const char* name;
        QStringList args;
        int nBefore;
        int nAfter;
    } const cases[] = {
        {"from the settings", {}, 3, 6},
        {"--no-options", {"--no-options"}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteSettings({"ReadirCount=1", "ReadirRoot-0=" + Path("old")}));
        ASSERT_TRUE(Start(c.args));
        EXPECT_EQ(AnswerToOptions(m_server.Port()), c.nBefore);
        ASSERT_TRUE(WriteSettings(
            {"ReadirCount=1", "ReadirRoot-0=" + Path("old"), "NegotiateOptions=1"}));
        Hangup();
        ASSERT_TRUE(m_server.WaitForLine("Settings reloaded from " + Ini()));
        EXPECT_EQ(AnswerToOptions(m_server.Port()), c.nAfter);
        // Stopping ends this case's server before the next case rewrites the settings and starts
        // another.
        EXPECT_EQ(m_server.Stop(), 0);
    }
}

// A case's contents go through QString::arg, so %1 becomes the new folder's path. pWhy is the
// reason the server must give.
struct BadReload {
    const char* pName;
    const char* pContents; // nullptr: the file is removed
    const char* pWhy;
};

class ReloadRefused : public Reload, public testing::WithParamInterface<BadReload> {};

TEST_P(ReloadRefused, KeepsServingWithThePreviousSettingsAndSaysWhy) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // --syslog-levels puts a level prefix on each output line; the refusal below must carry <4>.
    ASSERT_TRUE(Start({"--syslog-levels"}));
    if (GetParam().pContents)
        ASSERT_TRUE(WriteBytes(Ini(), QString(GetParam().pContents).arg(Path("new")).toUtf8()));
    else
        ASSERT_TRUE(QFile::remove(Ini()));
    Hangup();
    // The line must name the settings file and the reason, and end by saying the previous settings
    // stay in use.
    const QString strLine = "<4>Settings not reloaded from " + Ini() + ": " + GetParam().pWhy +
                            "; serving with the previous settings";
    ASSERT_TRUE(m_server.WaitForLine(strLine)) << m_server.StdOut().toStdString();
    // The old folder still serves, and the new one, which only the refused contents name, is not
    // served.
    EXPECT_EQ(Fetch("old-only.bin"), 0);
    EXPECT_NE(Fetch("new-only.bin"), 0);
    // A level on every line of the journal's streams.
    for (const QString& strOut : m_server.StdOut().split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(strOut.startsWith("<6>") || strOut.startsWith("<4>")) << strOut.toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
}

// Three refusals: the file removed, writes enabled with no write directory, and bytes that do not
// read as settings. In the last two, %1 is filled in before writing.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReloadRefused,
    testing::Values(
        BadReload{"Removed", nullptr, "the file does not exist"},
        BadReload{"WritesWithoutWriteDir",
                  "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n"
                  "Velmora\\TFTP\\Settings\\ReadirRoot-0=%1\n"
                  "Velmora\\TFTP\\Settings\\EnableWrite=1\n",
                  "the stored settings enable writes without a write directory"},
        BadReload{"NotSettings", "\x7f" "ELF\x02\x01%1", "the file does not read as settings"}),
    [](const testing::TestParamInfo<BadReload>& info) { return info.param.pName; });

} // namespace
