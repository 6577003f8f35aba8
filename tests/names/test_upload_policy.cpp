// What an upload does to a name that exists, with real clients: replaced whole, refused with
// ERROR 6, or kept beside it; two uploads of one name at once are both kept.

#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never matches non-empty
// expected bytes such as the 3000 random ones.
QByteArray ReadFile(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a fresh temporary folder with write, local and logs subfolders, plus a server
// process that each test starts and stops itself.
class UploadPolicy : public testing::Test {
protected:
    // Skipping inside SetUp stops the test body too, so neither test runs unless both clients are
    // installed.
    void SetUp() override {
        if (!HaveProgram("curl") || !HaveProgram("tftp"))
            GTEST_SKIP() << "curl or tftp-hpa is not installed ('make test' installs them)";
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"write", "local", "logs"})
            QDir().mkpath(Path(pSub));
    }

    // Builds one upload of strLocal to strRemote. For curl the target is a URL on the server's
    // port, with a 30 second limit. Any other client name gets tftp-hpa arguments: octet mode and
    // a single "put" command.
    QStringList PutArgs(const QString& strClient, const QString& strLocal,
                        const QString& strRemote) const {
        if (strClient == "curl")
            return {"--tftp-no-options",
                    "-sS",
                    "--max-time",
                    "30",
                    "-T",
                    strLocal,
                    QString("tftp://127.0.0.1:%1/%2").arg(m_server.Port()).arg(strRemote)};
        return {"-m", "octet", "127.0.0.1", QString::number(m_server.Port()),
                "-c", "put",   strLocal,    strRemote};
    }

    // The list is sorted by name and includes hidden files, so any extra file left in the write
    // folder makes the comparison with the expected list fail.
    QStringList Stored() const {
        return QDir(Path("write")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

// Six cases, each run with both clients, so the server is started and stopped twelve times.
TEST_F(UploadPolicy, EachModeWithEachClient) {
    struct Case {
        const char* pMode;
        bool bExisting;
        bool bAccepted;
        QStringList stored;       // the write folder afterwards
        const char* pNewIn;       // the file that holds the new bytes
        // An empty string means the case checks no status output.
        const char* pLogged = ""; // a part of the status output
    };
    // In keep-both with an existing name, the new bytes land in up.bin.1 beside the old up.bin.
    // The refused create-only case has an empty pNewIn, because no file receives the new bytes.
    const Case cases[] = {
        {"replace", false, true, {"up.bin"}, "up.bin"},
        {"replace", true, true, {"up.bin"}, "up.bin"},
        {"create-only", false, true, {"up.bin"}, "up.bin"},
        {"create-only", true, false, {"up.bin"}, "", "uploads only create new files"},
        {"keep-both", false, true, {"up.bin"}, "up.bin"},
        {"keep-both",
         true,
         true,
         {"up.bin", "up.bin.1"},
         "up.bin.1",
         "kept beside the existing file as up.bin.1"},
    };
    const QByteArray old = "the file that was there";
    const QByteArray fresh = RandomBytes(3000, 5);
    ASSERT_TRUE(WriteBytes(Path("local/new.bin"), fresh));
    // Every case empties the write folder and starts the server with its own mode, so nothing
    // carries over from the previous case.
    for (const QString strClient : {"curl", "tftp"}) {
        for (const Case& c : cases) {
            const std::string strWhat = strClient.toStdString() + " " + c.pMode +
                                        (c.bExisting ? ", existing name" : ", new name");
            QDir(Path("write")).removeRecursively();
            QDir().mkpath(Path("write"));
            if (c.bExisting)
                ASSERT_TRUE(WriteBytes(Path("write/up.bin"), old));
            ASSERT_TRUE(m_server.Start(
                {"--write-dir", Path("write"), "--enable-write", "--uploads", c.pMode},
                Path("logs")))
                << strWhat;
            const ClientRun run =
                RunProgram(strClient, PutArgs(strClient, Path("local/new.bin"), "up.bin"));
            // A refused case reads no file: pNewIn is empty for it.
            if (c.bAccepted) {
                EXPECT_EQ(run.nExitCode, 0) << strWhat << run.output.toStdString();
                EXPECT_EQ(ReadFile(Path("write/") + c.pNewIn), fresh) << strWhat;
            } else {
                // curl: 73, the remote file exists; tftp-hpa prints the server's error.
                EXPECT_TRUE(strClient == "curl" ? run.nExitCode == 73
                                                : run.output.contains("File already exists"))
                    << strWhat << run.output.toStdString();
            }
            // When the new bytes went to another name, or were refused, the existing up.bin must
            // still hold its old text.
            if (c.bExisting && QString(c.pNewIn) != "up.bin")
                EXPECT_EQ(ReadFile(Path("write/up.bin")), old) << strWhat;
            EXPECT_EQ(Stored(), c.stored) << strWhat;
            // Checks the first character, so an empty pLogged skips the wait.
            if (*c.pLogged)
                EXPECT_TRUE(m_server.WaitForText(c.pLogged)) << strWhat;
            m_server.Stop();
        }
    }
}

// Two clients upload the same name at once: both files are kept, each whole.
TEST_F(UploadPolicy, TwoKeepBothUploadsAtOnceAreBothKept) {
    // The name is already taken, so in keep-both mode both uploads must be stored under new names.
    ASSERT_TRUE(WriteBytes(Path("write/up.bin"), "old"));
    // Different seeds make the two payloads distinct, so each stored file can be matched to the
    // client that sent it.
    const QByteArray first = RandomBytes(600 * 1024, 1);
    const QByteArray second = RandomBytes(600 * 1024, 2);
    ASSERT_TRUE(WriteBytes(Path("local/1.bin"), first));
    ASSERT_TRUE(WriteBytes(Path("local/2.bin"), second));
    ASSERT_TRUE(m_server.Start(
        {"--write-dir", Path("write"), "--enable-write", "--uploads", "keep-both"}, Path("logs")));
    // Both clients are started before either is waited on, so the two transfers run at the same
    // time.
    std::unique_ptr<QProcess> clients[2];
    for (int i = 0; i < 2; ++i) {
        clients[i] = std::make_unique<QProcess>();
        clients[i]->start("curl",
                          PutArgs("curl", Path(QString("local/%1.bin").arg(i + 1)), "up.bin"));
        ASSERT_TRUE(clients[i]->waitForStarted(5000));
    }
    for (const auto& pClient : clients) {
        ASSERT_TRUE(pClient->waitForFinished(40000));
        EXPECT_EQ(pClient->exitCode(), 0) << pClient->readAllStandardError().toStdString();
    }
    // The original stays as it was, and the two uploads take the next two suffixes.
    EXPECT_EQ(Stored(), (QStringList{"up.bin", "up.bin.1", "up.bin.2"}));
    EXPECT_EQ(ReadFile(Path("write/up.bin")), "old");
    const QByteArray a = ReadFile(Path("write/up.bin.1"));
    const QByteArray b = ReadFile(Path("write/up.bin.2"));
    // Which upload got .1 and which got .2 depends on timing, so either order is accepted.
    EXPECT_TRUE((a == first && b == second) || (a == second && b == first));
}

} // namespace
