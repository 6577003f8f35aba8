// Uploads with real clients: a full disk, a file past 65535 blocks, and many small uploads under a
// low descriptor limit.

#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

void WriteFile(const QString& strPath, const QByteArray& bytes) {
    ASSERT_TRUE(WriteBytes(strPath, bytes));
}

class Uploads : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("curl"))
            GTEST_SKIP() << "curl is not installed ('make test' installs it)";
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"write", "local", "logs"})
            QDir().mkpath(Path(pSub));
    }

    void TearDown() override {
        if (m_bMounted)
            ::umount2(Path("write").toLocal8Bit().constData(), MNT_DETACH);
    }

    bool StartServer() {
        return m_server.Start({"--write-dir", Path("write"), "--enable-write"}, Path("logs"));
    }

    ClientRun Put(const QString& strLocal, const QString& strRemote) {
        return RunProgram("curl",
                          {"--tftp-no-options", "--max-time", "60", "-sS", "-T", strLocal,
                           QString("tftp://127.0.0.1:%1/%2").arg(m_server.Port()).arg(strRemote)},
                          70000);
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    ServerProcess m_server;
    bool m_bMounted = false;
};

TEST_F(Uploads, FullDiskFailsTheUploadAndKeepsTheOldFile) {
    const QByteArray target = Path("write").toLocal8Bit();
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    m_bMounted = true;
    const QByteArray old = RandomBytes(300 * 1024, 1);
    WriteFile(Path("write/firmware.bin"), old);
    WriteFile(Path("local/firmware.bin"), RandomBytes(3 * 1024 * 1024, 2));
    ASSERT_TRUE(StartServer());

    const ClientRun run = Put(Path("local/firmware.bin"), "firmware.bin");
    EXPECT_TRUE(run.bFinished);
    // The client learns that its upload failed, and why: curl's status for the remote disk full.
    EXPECT_EQ(run.nExitCode, 70) << run.output.toStdString();
    QFile kept(Path("write/firmware.bin"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == old);
    EXPECT_EQ(QDir(Path("write")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"firmware.bin"});
    EXPECT_TRUE(m_server.WaitForText("Write of firmware.bin failed at block"))
        << m_server.StdOut().toStdString();

    // Room for a smaller one: it replaces the old file whole.
    const QByteArray smaller = RandomBytes(200 * 1024, 3);
    WriteFile(Path("local/smaller.bin"), smaller);
    EXPECT_EQ(Put(Path("local/smaller.bin"), "firmware.bin").nExitCode, 0);
    ASSERT_TRUE(kept.seek(0));
    EXPECT_TRUE(kept.readAll() == old) << "an open descriptor keeps the replaced file's bytes";
    QFile replaced(Path("write/firmware.bin"));
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_TRUE(replaced.readAll() == smaller);
    EXPECT_EQ(m_server.Stop(), 0);
}

TEST_F(Uploads, FilePastBlock65535ArrivesWhole) {
    // 65536 full blocks and a short one: block numbers wrap to 0 and go on.
    const QByteArray content = RandomBytes(65536LL * 512 + 123, 4);
    WriteFile(Path("local/big.bin"), content);
    ASSERT_TRUE(StartServer());
    const ClientRun run = Put(Path("local/big.bin"), "big.bin");
    EXPECT_EQ(run.nExitCode, 0) << run.output.toStdString();
    EXPECT_EQ(Sha256Of(Path("write/big.bin")), Sha256Of(Path("local/big.bin")));
    EXPECT_EQ(m_server.Stop(), 0);
}

// A finished upload keeps its socket a while to answer a repeat of its last block; a burst of
// small uploads must not use up the descriptors with them and be refused.
TEST_F(Uploads, ManySmallUploadsUnderALowDescriptorLimitAllSucceed) {
    if (!HaveProgram("prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    constexpr int UPLOADS = 300;
    for (int i = 1; i <= UPLOADS; ++i)
        WriteFile(Path("local/u%1.bin").arg(i), "upload " + QByteArray::number(i));
    // Less than the uploads' sockets would need if every finished one kept its own.
    m_server.SetWrapper({"prlimit", "--nofile=128:128", "--"});
    ASSERT_TRUE(StartServer());
    // One client process sends them one after another, each from a port of its own.
    const ClientRun run = RunProgram("curl",
                                     {"--tftp-no-options", "--max-time", "120", "-sS", "-T",
                                      Path("local/u[1-%1].bin").arg(UPLOADS),
                                      QString("tftp://127.0.0.1:%1/").arg(m_server.Port())},
                                     130000);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, 0) << run.output.toStdString();
    int nArrived = 0;
    for (int i = 1; i <= UPLOADS; ++i) {
        QFile stored(Path("write/u%1.bin").arg(i));
        nArrived += stored.open(QIODevice::ReadOnly) &&
                    stored.readAll() == "upload " + QByteArray::number(i);
    }
    EXPECT_EQ(nArrived, UPLOADS);
    EXPECT_FALSE(m_server.StdOut().contains("no file descriptor"))
        << m_server.StdOut().toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
}

} // namespace
