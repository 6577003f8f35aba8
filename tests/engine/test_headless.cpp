// The headless program as a service runs it: where it listens, its log file, --quiet, and why
// it cannot serve.

#include "InteropSupport.h"
#include "sharedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace {

// Gives an empty string when the file cannot be opened, so a missing log fails the later checks
// rather than the read. Bytes are decoded with the local 8-bit encoding. Also used for a /proc
// value, where an empty result becomes 0 through toInt.
QString ReadFile(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Each test gets a fresh temporary folder holding read, write, local and logs, plus a 1100-byte
// read/f.bin. QTemporaryDir removes it with its contents when the fixture is destroyed.
class Headless : public testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failing in SetUp ends the test before its body runs.
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"read", "write", "local", "logs"})
            QDir().mkpath(Path(pSub));
        QFile file(Path("read/f.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1100 bytes is two full 512-byte blocks (1024) plus a short last block of 76. The output
        // counts of later tests depend on this size.
        file.write(QByteArray(1100, 'x'));
    }

    // Joins with a single "/" and does no normalising. A leading slash in strRelative would give a
    // double slash.
    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    // Reads from read/ and writes to write/, with uploads enabled. The log goes to halvex.log at
    // the folder's root, not under logs/. Callers add flags by streaming into the returned
    // temporary, as in ServeArgs() << "--quiet".
    QStringList ServeArgs() const {
        return {"--read-dir",     Path("read"), "--write-dir",     Path("write"),
                "--enable-write", "--log",      Path("halvex.log")};
    }

    // A download, an upload and a missing file with curl.
    void RunClients(quint16 nPort) {
        // The trailing "/" lets each file name be appended directly.
        const QString strUrl = QString("tftp://127.0.0.1:%1/").arg(nPort);
        // The three runs go in this order and their results are ignored. The missing-file run is
        // meant to fail. The upload sends the fixture's own read/f.bin, so up.bin must come out at
        // 1100 bytes.
        for (const QStringList& args :
             {QStringList{"-o", Path("local/f.bin"), strUrl + "f.bin"},
              QStringList{"-T", Path("read/f.bin"), strUrl + "up.bin"},
              QStringList{"-o", Path("local/missing.bin"), strUrl + "missing.bin"}})
            RunProgram("curl", QStringList{"--tftp-no-options", "--max-time", "20", "-sS"} + args);
        // An ASSERT in a helper returns only from the helper. The calling test goes on, with the
        // failure recorded.
        ASSERT_EQ(QFile(Path("write/up.bin")).size(), 1100);
    }

    QTemporaryDir m_dir;
};

TEST_F(Headless, NamesThePortAndEveryAddressServedAfterItsFirstLine) {
    ServerProcess server;
    // No --log, so every status line goes only to standard output.
    ASSERT_TRUE(server.Start({"--read-dir", Path("read")}, Path("logs")));
    const QStringList lines = server.StdOut().split('\n');
    // The first stdout line must be exactly this text. split always yields at least one element,
    // so lines[0] exists even when stdout is empty.
    EXPECT_EQ(lines[0], QString("Halvex serving TFTP on UDP port %1").arg(server.Port()));
    // The address line is waited for rather than looked up in the snapshot taken above.
    EXPECT_TRUE(
        server.WaitForLine(QString("Serving on address 127.0.0.1, port %1").arg(server.Port())))
        << server.StdOut().toStdString();
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(Headless, LogGetsEveryStatusTextAndTransferEventWithTimeLevelAndClient) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // Appended to, never truncated.
    QFile old(Path("halvex.log"));
    // WriteOnly creates the log or truncates it, seeding a line from an earlier run before the
    // server starts.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier line\n");
    old.close();

    ServerProcess server;
    ASSERT_TRUE(server.Start(ServeArgs(), Path("logs")));
    RunClients(server.Port());
    // The server is stopped before its stdout and log are checked.
    EXPECT_EQ(server.Stop(), 0);

    // Standard output keeps the status lines as they were; a missing file names the paths tried.
    const QString strMissing =
        "missing.bin not found: tried " + Path("read") + "/127.0.0.1/missing.bin, " + Path("read") +
        "/7F000001/missing.bin, " + Path("read") + "/missing.bin, no name differing only by case";
    // Each text must be a whole stdout line, matched exactly as the server prints it, not a
    // substring.
    for (const QString& strLine : {QString("Fisrt Block of f.bin sent"), QString("Finished"),
                                   QString("Write File for up.bin"), strMissing})
        EXPECT_TRUE(server.StdOut().split('\n').contains(strLine)) << strLine.toStdString();

    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = ReadFile(Path("halvex.log")).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The seeded line still comes first, which shows the server appended.
    EXPECT_EQ(lines[0], "an earlier line");
    // Each line must hold a UTC timestamp with milliseconds, a level, an optional client
    // address:port, and then text that starts with a non-space character.
    const QRegularExpression format(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )"
                                    R"((INFO|WARN|ERROR) (127\.0\.0\.1:\d+ )?\S.*$)");
    // Starts at 1 to skip the seeded line, which has no timestamp.
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(format.match(lines[i]).hasMatch()) << lines[i].toStdString();

    // What each line says after the time, with the client's port made a wildcard.
    QStringList texts;
    for (int i = 1; i < lines.size(); ++i)
        texts << lines[i].section(' ', 1).replace(QRegularExpression(R"(:\d+ )"), ":* ");
    const QString strPort = QString::number(server.Port());
    // Only presence is checked, not order or count. The missing file must show up twice: as a WARN
    // refusal and as the INFO line naming the paths tried.
    for (const QString& strExpected : {
             "INFO Halvex serving TFTP on UDP port " + strPort,
             "INFO Serving on address 127.0.0.1, port " + strPort,
             QString("INFO 127.0.0.1:* Download of f.bin started, 1100 bytes"),
             QString("INFO 127.0.0.1:* Fisrt Block of f.bin sent"),
             QString("INFO 127.0.0.1:* Download of f.bin finished: 1100 of 1100 bytes, 0 resends"),
             QString("INFO 127.0.0.1:* Upload of up.bin started"),
             QString("INFO 127.0.0.1:* Write File for up.bin"),
             QString("INFO 127.0.0.1:* Upload of up.bin finished: 1100 of 1100 bytes, 0 resends"),
             QString("WARN 127.0.0.1:* Download of missing.bin refused: file not found"),
             "INFO 127.0.0.1:* " + strMissing,
         })
        EXPECT_TRUE(texts.contains(strExpected)) << strExpected.toStdString() << "\n"
                                                 << texts.join('\n').toStdString();
}

// Without a log, a transfer's steps are written straight to standard output, a line each.
TEST_F(Headless, EveryStepIsALineOfOutput) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--read-dir", Path("read")}, Path("logs")));
    RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o", Path("local/f.bin"),
                        QString("tftp://127.0.0.1:%1/f.bin").arg(server.Port())});
    // Waiting for "Finished" before stopping makes sure every step line has been printed.
    ASSERT_TRUE(server.WaitForLine("Finished")) << server.StdOut().toStdString();
    EXPECT_EQ(server.Stop(), 0);
    const QStringList lines = server.StdOut().split('\n');
    // 1100 bytes: two full blocks counted, and the last.
    const auto first = std::find(lines.begin(), lines.end(), "Sending 1 of 2");
    ASSERT_NE(first, lines.end()) << server.StdOut().toStdString();
    // Guards first + 3 so it cannot run past the end of the list.
    ASSERT_GE(std::distance(first, lines.end()), 3);
    // The three lines must be consecutive, so no other output may come between the steps.
    EXPECT_EQ(QStringList(first, first + 3),
              (QStringList{"Sending 1 of 2", "Sending 2 of 2", "Finished"}));
}

TEST_F(Headless, QuietKeepsTheStartLinesAndTheLog) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    ServerProcess server;
    // Same transfers as the log test, with --quiet added.
    ASSERT_TRUE(server.Start(ServeArgs() << "--quiet", Path("logs")));
    RunClients(server.Port());
    EXPECT_EQ(server.Stop(), 0);
    for (const QString& strLine : server.StdOut().split('\n', Qt::SkipEmptyParts))
        // Another server on this PC may hold the finder's relay port: a start line too.
        EXPECT_TRUE(strLine.startsWith("Halvex serving TFTP on UDP port ") ||
                    strLine.startsWith("Serving on address ") ||
                    strLine.startsWith("Unit names the finder hears are not read"))
            << strLine.toStdString();
    EXPECT_TRUE(ReadFile(Path("halvex.log")).contains("Download of f.bin finished"));
}

// Stopping the service (SIGTERM) during transfers tells each client at once, from its transfer's
// port, instead of leaving it to time out, logs how each ended, and leaves no partial upload.
TEST_F(Headless, StoppingTellsEveryClientAndLeavesNoPartialUpload) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(ServeArgs(), Path("logs")));
    QUdpSocket reader;
    QUdpSocket writer;
    ASSERT_TRUE(reader.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(writer.bind(QHostAddress::LocalHost, 0));
    // A raw read request: opcode 1, "f.bin", NUL, "octet", NUL, which is 2+5+1+5+1 = 14 bytes. The
    // write request below is 2+6+1+5+1 = 15 bytes.
    reader.writeDatagram(QByteArray("\0\1f.bin\0octet\0", 14), QHostAddress::LocalHost,
                         server.Port());
    writer.writeDatagram(QByteArray("\0\2up.bin\0octet\0", 15), QHostAddress::LocalHost,
                         server.Port());
    // The download has sent its first block, the upload has acknowledged its first one.
    ASSERT_TRUE(reader.waitForReadyRead(5000));
    const QNetworkDatagram block = reader.receiveDatagram();
    // Only opcode 3 (DATA) and block number 1 are compared. The payload is not checked.
    ASSERT_EQ(block.data().left(4), QByteArray("\0\3\0\1", 4));
    ASSERT_TRUE(writer.waitForReadyRead(5000));
    const QNetworkDatagram ack0 = writer.receiveDatagram();
    // A write request is answered with ACK (opcode 4) for block 0.
    ASSERT_EQ(ack0.data(), QByteArray("\0\4\0\0", 4));
    // Sent to the transfer's own port taken from the ACK, not to server.Port(). A full 512-byte
    // block means the upload is not finished, so a partial file exists when the server stops.
    writer.writeDatagram(QByteArray("\0\3\0\1", 4) + QByteArray(512, 'u'), ack0.senderAddress(),
                         quint16(ack0.senderPort()));
    ASSERT_TRUE(writer.waitForReadyRead(5000));
    ASSERT_EQ(writer.receiveDatagram().data(), QByteArray("\0\4\0\1", 4));

    // Both transfers are still open at this point: the download is waiting for ACK 1, and the
    // upload for block 2.
    EXPECT_EQ(server.Stop(), 0);
    for (auto [pClient, nPort] :
         {std::pair{&reader, block.senderPort()}, std::pair{&writer, ack0.senderPort()}}) {
        // The error may already be queued, so pending datagrams are checked before waiting for a
        // new one.
        ASSERT_TRUE(pClient->hasPendingDatagrams() || pClient->waitForReadyRead(5000));
        const QNetworkDatagram error = pClient->receiveDatagram();
        // The error must come from the port that transfer used, not from the listening port.
        EXPECT_EQ(error.senderPort(), nPort);
        // ERROR opcode 5 and code 0, then the 27-byte message and its NUL: 2+2+27+1 = 32 bytes.
        EXPECT_EQ(error.data(), QByteArray("\0\5\0\0The server is shutting down\0", 32));
    }
    // Hidden entries are listed too, so neither up.bin nor any hidden leftover may remain.
    EXPECT_EQ(QDir(Path("write")).entryList(QDir::Files | QDir::Hidden), QStringList());
    const QString strLog = ReadFile(Path("halvex.log"));
    EXPECT_TRUE(strLog.contains("Download of f.bin") && strLog.contains("Upload of up.bin"))
        << strLog.toStdString();
}

// A read folder removed while the server runs is said at once, and so is its return; a request
// meanwhile is refused naming the folder, and served again once it is back.
TEST_F(Headless, AReadFolderThatGoesAndComesBackIsSaid) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    ServerProcess server;
    ASSERT_TRUE(server.Start(ServeArgs(), Path("logs")));
    // Downloads f.bin into local/ and returns the curl run.
    const auto fetch = [&] {
        return RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o",
                                   Path("local/f.bin"),
                                   QString("tftp://127.0.0.1:%1/f.bin").arg(server.Port())});
    };
    const QString strGone = "Read folder " + Path("read") +
                            " does not exist: nothing is served from it until it is back";
    const QString strBack = "Read folder " + Path("read") + " exists again: its files are served";

    // The folder is renamed rather than deleted, so the same files come back with it.
    ASSERT_TRUE(QDir().rename(Path("read"), Path("read.away")));
    ASSERT_TRUE(server.WaitForLine(strGone)) << server.StdOut().toStdString();
    EXPECT_NE(fetch().nExitCode, 0);
    // While the folder is gone, the not-found line ends by saying the read folder does not exist.
    EXPECT_TRUE(server.WaitForLine("f.bin not found: tried " + Path("read") + "/127.0.0.1/f.bin, " +
                                   Path("read") + "/7F000001/f.bin, " + Path("read") +
                                   "/f.bin, no name differing only by case (read folder " +
                                   Path("read") + " does not exist)"))
        << server.StdOut().toStdString();

    ASSERT_TRUE(QDir().rename(Path("read.away"), Path("read")));
    ASSERT_TRUE(server.WaitForLine(strBack)) << server.StdOut().toStdString();
    // The same request succeeds once the folder is back, with the full 1100 bytes.
    EXPECT_EQ(fetch().nExitCode, 0);
    EXPECT_EQ(QFile(Path("local/f.bin")).size(), 1100);

    // Removed for good, with its files, while nothing asks for them.
    ASSERT_TRUE(QDir(Path("read")).removeRecursively());
    // A count of 2 means the removal has been reported a second time. qWaitFor polls for up to ten
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.StdOut().count(strGone) == 2; }, 10000))
        << server.StdOut().toStdString();
    EXPECT_EQ(server.Stop(), 0);
    const QString strLog = ReadFile(Path("halvex.log"));
    EXPECT_TRUE(strLog.contains(strGone) && strLog.contains(strBack)) << strLog.toStdString();
}

// A settings file kept by hand in Latin-1: folder names are bytes, and these are folders that
// exist. The server serves from them as the file names them.
TEST_F(Headless, ServesFoldersThatTheSettingsFileNamesInLatin1) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    // The temporary path in local 8-bit bytes, so raw bytes can be appended.
    const std::string strRoot = QFile::encodeName(m_dir.path()).toStdString();
    // The folder name holds a raw byte outside ASCII. It is created with ::mkdir on a std::string,
    // so no QString encoding touches it.
    const std::string strRead = strRoot + "/caf\xE9";
    const std::string strWrite = strRoot + "/up\xE9";
    ASSERT_EQ(::mkdir(strRead.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(strWrite.c_str(), 0755), 0);
    {
        std::ofstream file(strRead + "/hello.bin", std::ios::binary);
        file << "served from a Latin-1 folder\n";
    }
    // The paths go into the settings text as raw bytes. The key names are written exactly as the
    // server reads them.
    const std::string strIni = "[SOFTWARE]\n"
                               "Velmora\\TFTP\\Settings\\ReadirCount=1\n"
                               "Velmora\\TFTP\\Settings\\ReadirRoot-0=" +
                               strRead +
                               "\n"
                               "Velmora\\TFTP\\Settings\\WriteDir=" +
                               strWrite +
                               "\n"
                               "Velmora\\TFTP\\Settings\\EnableWrite=1\n";
    // Written as bytes, so the folder names in the file stay the same bytes as on disk.
    ASSERT_TRUE(WriteBytes(Path("latin1.ini"), QByteArray::fromStdString(strIni)));

    ServerProcess server;
    ASSERT_TRUE(server.Start({"--settings", Path("latin1.ini")}, Path("logs")))
        << server.StdErr().toStdString();
    const QString strUrl = QString("tftp://127.0.0.1:%1/").arg(server.Port());
    const ClientRun download =
        RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o",
                            Path("local/hello.bin"), strUrl + "hello.bin"});
    EXPECT_EQ(download.nExitCode, 0) << download.output.constData();
    EXPECT_EQ(ReadFile(Path("local/hello.bin")), "served from a Latin-1 folder\n");
    const ClientRun upload = RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS",
                                                 "-T", Path("local/hello.bin"), strUrl + "up.bin"});
    EXPECT_EQ(upload.nExitCode, 0) << upload.output.constData();
    // Read through std::ifstream with the byte path, so the stored upload is found under the exact
    // folder name.
    std::ifstream stored(strWrite + "/up.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}),
              "served from a Latin-1 folder\n");
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(Headless, LogThatCannotBeOpenedEndsTheProgram) {
    // The binary is run directly with --port 0. The log path lies under a folder that does not
    // exist, so opening the log fails.
    const ClientRun run = RunProgram(HALVEX_BINARY, {"--headless", "--port", "0", "--read-dir",
                                                     Path("read"), "--log", Path("no/such/log")});
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_TRUE(run.output.contains("cannot open the log file")) << run.output.data();
}

struct BindCase {
    const char* pName;
    const char* pCause; // the line after the box text
    // Chooses between running as user nobody on port 69 and binding a port that is already held.
    bool bAsNobody;
};

// Deriving from Headless keeps its SetUp and temporary folder.
class BindFailure : public Headless, public testing::WithParamInterface<BindCase> {};

TEST_P(BindFailure, SaysWhyAndWhatToDo) {
    // The holder lives for the whole test, so the port stays taken while the server runs.
    QUdpSocket holder;
    // Must outlive the run, because the copied programs live in its folder.
    std::unique_ptr<lh::testsupport::SharedFolder> shared;
    QStringList command;
    quint16 nPort = 69;
    if (GetParam().bAsNobody) {
        // Switching to nobody needs root and setpriv.
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "needs root and setpriv to run the server as user nobody";
        // If unprivileged users may bind port 69, there is no permission failure to see. An
        // unreadable file reads as 0 and also skips.
        if (ReadFile("/proc/sys/net/ipv4/ip_unprivileged_port_start").trimmed().toInt() <= 69)
            GTEST_SKIP() << "every user may bind port 69 on this system";
        // The build may sit where nobody cannot enter: the program and the halvexd it runs go
        // to a folder nobody can reach.
        std::string whyNot;
        shared = lh::testsupport::SharedFolder::Create(whyNot);
        if (!shared)
            GTEST_SKIP() << whyNot;
        const QFileInfo program(HALVEX_BINARY);
        // Both the program and the halvexd beside it are copied. AddProgram returns an empty path
        // on failure.
        for (const QString& strFrom : {program.filePath(), program.dir().filePath("halvexd")})
            ASSERT_FALSE(shared->AddProgram(strFrom.toStdString(), whyNot).empty()) << whyNot;
        // Drops to nobody and nogroup with no supplementary groups, then runs the copied program.
        command = {
            "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            QString::fromStdString((shared->Path() / program.fileName().toStdString()).string())};
    } else {
        // Port 0 picks a free port, then holds it. DontShareAddress keeps the server from sharing
        // it.
        ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
        nPort = holder.localPort();
        command = {HALVEX_BINARY};
    }
    // A missing read folder and /dev/null as the log mean the failure to bind is the only thing
    // that ends the run.
    const ClientRun run =
        RunProgram(command[0], command.mid(1) + QStringList{"--headless", "--port",
                                                            QString::number(nPort), "--read-dir",
                                                            "/nonexistent", "--log", "/dev/null"});
    EXPECT_EQ(run.nExitCode, 1);
    const QString strCause = QString(GetParam().pCause).arg(nPort);
    // The box text ends with a space before the newline, and the cause follows it.
    EXPECT_TRUE(QString(run.output)
                    .contains("Unable to Bind socket. Is Halvex already open? \n" + strCause))
        << run.output.data();
    // The start line must not appear, because the program never starts serving.
    EXPECT_FALSE(run.output.contains("Halvex serving TFTP")) << run.output.data();
}

// The name generator makes pName the test name suffix, for example SaysWhyAndWhatToDo/PortInUse.
INSTANTIATE_TEST_SUITE_P(
    Causes, BindFailure,
    testing::Values(BindCase{"PortInUse",
                             "UDP port %1 is in use by another program: stop that program, or "
                             "start Halvex with --port and a free port.",
                             false},
                    BindCase{"NoPermission",
                             "Port %1 needs a permission this user lacks: serve it with the "
                             "service (as root: systemctl enable --now halvex), or use --port "
                             "with a port above 1023.",
                             true}),
    [](const auto& info) { return std::string(info.param.pName); });

} // namespace
