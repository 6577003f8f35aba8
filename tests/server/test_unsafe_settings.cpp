// Settings that would once have opened the whole file system: a read folder entry that the store
// fills in empty, and writes enabled with no write folder. Both programs, as a user starts them.

#include "serverfakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");

quint16 SparePort() {
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress);
    return socket.localPort();
}

// The name that, read against "/", is the file at strPath.
QByteArray FromRoot(const QString& strPath) {
    return QFile::encodeName(strPath.mid(1));
}

struct ProgramCase {
    const char* pName;
    bool bHeadless;
};

class UnsafeSettings : public testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("read");
        QDir(m_dir.path()).mkpath("outside");
        QFile probe(Path("outside/probe.txt"));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        probe.write("not to be served");
    }

    void TearDown() override {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Two read folders counted, one stored: the second entry loads empty.
    void WriteSettings(bool bEnableWrite) {
        QSettings ini(Path("settings.ini"), QSettings::IniFormat);
        ini.setValue(KEY + "ReadirCount", 2);
        ini.setValue(KEY + "ReadirRoot-0", Path("read"));
        ini.setValue(KEY + "EnableWrite", bEnableWrite ? 1 : 0);
        ini.sync();
    }

    bool Start(const QStringList& args) {
        m_nPort = SparePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        m_process.setProcessEnvironment(env);
        m_process.start(HALVEX_BIN, QStringList{"--port", QString::number(m_nPort)} + args);
        if (!m_process.waitForStarted(5000))
            return false;
        TftpProbe probe;
        for (int nAttempt = 0; nAttempt < 150; ++nAttempt) {
            if (m_process.state() != QProcess::Running)
                return false;
            if (probe.Ask(m_nPort, TftpProbe::Request(1, "no-such-file"), 200))
                return true;
        }
        return false;
    }

    QString Path(const QString& strName) const { return QDir(m_dir.path()).filePath(strName); }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_nPort = 0;
};

TEST_P(UnsafeSettings, EmptyReadFolderServesNothingOutside) {
    WriteSettings(false);
    QStringList args{"--settings", Path("settings.ini")};
    if (GetParam().bHeadless)
        args << "--headless";
    ASSERT_TRUE(Start(args)) << m_process.readAllStandardError().toStdString();
    TftpProbe probe;
    for (const QString& strTarget : {Path("outside/probe.txt"), QString("/etc/passwd")}) {
        const auto reply = probe.Ask(m_nPort, TftpProbe::Request(1, FromRoot(strTarget)));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->left(4), QByteArray("\0\5\0\1", 4)) << strTarget.toStdString();
    }
    if (GetParam().bHeadless) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        ASSERT_TRUE(m_process.waitForFinished(10000));
        EXPECT_TRUE(m_process.readAllStandardOutput().contains(
            "Read directory 2 is empty and is skipped"));
    }
}

TEST_F(UnsafeSettings, HeadlessEmptyReadDirOptionServesNothingOutside) {
    ASSERT_TRUE(Start({"--headless", "--read-dir", "", "--read-dir", Path("read")}));
    TftpProbe probe;
    const auto reply = probe.Ask(m_nPort, TftpProbe::Request(1, FromRoot(Path("outside/probe.txt"))));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->left(4), QByteArray("\0\5\0\1", 4));
}

TEST_P(UnsafeSettings, LimitsComeFromTheStore) {
    QFile file(Path("read/f.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2000, 'x'));
    file.close();
    {
        QSettings ini(Path("settings.ini"), QSettings::IniFormat);
        ini.setValue(KEY + "ReadirCount", 1);
        ini.setValue(KEY + "ReadirRoot-0", Path("read"));
        ini.setValue(KEY + "MaxTransfersPerClient", 1);
    }
    QStringList args{"--settings", Path("settings.ini")};
    if (GetParam().bHeadless)
        args << "--headless";
    ASSERT_TRUE(Start(args));
    TftpProbe first;
    TftpProbe second;
    const auto accepted = first.Ask(m_nPort, TftpProbe::Request(1, "f.bin"));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->left(4), QByteArray("\0\3\0\1", 4));
    // A client that answers keeps its place (a silent one would make way).
    const auto next = first.Ask(first.ReplyPort(), QByteArray("\0\4\0\1", 4));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->left(4), QByteArray("\0\3\0\2", 4));
    const auto refused = second.Ask(m_nPort, TftpProbe::Request(1, "f.bin"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QByteArray("\0\5\0\0", 4) +
                            "Too many transfers from your address, try again later" + '\0');
}

INSTANTIATE_TEST_SUITE_P(Programs, UnsafeSettings,
                         testing::Values(ProgramCase{"Window", false}, ProgramCase{"Headless", true}),
                         [](const auto& info) { return std::string(info.param.pName); });

TEST_F(UnsafeSettings, WindowWithWritesOnAndNoWriteFolderRefusesUploads) {
    WriteSettings(true);
    ASSERT_TRUE(Start({"--settings", Path("settings.ini")}));
    TftpProbe probe;
    const QByteArray name = FromRoot(Path("outside/planted.txt"));
    const auto reply = probe.Ask(m_nPort, TftpProbe::Request(2, name));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, QByteArray("\0\5\0\2Write not permitted\0", 24));
    EXPECT_FALSE(QFile::exists(Path("outside/planted.txt")));
}

} // namespace
